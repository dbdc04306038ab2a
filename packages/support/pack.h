// The support diagnostics pack: a short, redacted Markdown text that the user
// pastes into an e-mail. It never holds vault files, notes or secrets, and
// the engine never sends it anywhere.
#pragma once

#include <optional>
#include <string>

#include "common/clock.h"
#include "common/fs.h"

namespace mirn::support {

// The 38 lines of the pack, each ended by a line feed.
// The time stamps are read from clock; the kit's version from env.
std::string build_support_pack(fs::Env& env, const clock::Clock& clock, const std::optional<std::string>& via,
                               std::optional<bool> engine_ok, const std::optional<std::string>& note);

}  // namespace mirn::support
