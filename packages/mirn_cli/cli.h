// The engine's composition root: one parser on which every command family
// registers, one handler run, its result the exit status.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/args.h"

namespace mirn::cli {

struct AppIdentity {
  std::string version;
  long long build = 0;
};

inline constexpr const char* kFallbackVersion = "0.1.13";
inline constexpr long long kFallbackBuild = 23;

// The version source file of a source checkout above the program, else the fallback.
AppIdentity app_identity();
// Reads APP_VERSION / APP_BUILD assignments from a version source text.
AppIdentity parse_app_identity(std::string_view source);

std::unique_ptr<args::Parser> build_parser();

// Runs one command line (without the program name) and returns the exit status.
int main(const std::vector<std::string>& argv);

}  // namespace mirn::cli
