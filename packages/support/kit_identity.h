// The kit's version as the support pack reports it: read from the desktop
// interface's version file with a looser rule than the engine's version line
// (every matching line counts, the last one wins, all digits of a build line
// are joined).
#pragma once

#include <string>
#include <string_view>

#include "common/fs.h"
#include "common/version.h"

namespace mirn::support {

struct KitIdentity {
  std::string version = std::string(kFallbackVersion);
  std::string build = std::to_string(kFallbackBuild);  // decimal digits, without leading zeros
  bool from_checkout = false;                          // read from a source checkout's version file
};

KitIdentity parse_kit_identity(std::string_view source);
// From the first version file above the program that can be read, else the fallback.
KitIdentity kit_identity(fs::Env& env);

}  // namespace mirn::support
