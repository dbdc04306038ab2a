// The engine's composition root: one parser on which every command family
// registers, one handler run, its result the exit status.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/args.h"
#include "common/command.h"
#include "common/version.h"

namespace mirn::cli {

struct AppIdentity {
  std::string version;
  long long build = 0;
};

// The version source file of a source checkout above the program, else the fallback.
AppIdentity app_identity(fs::Env& env);
// Reads APP_VERSION / APP_BUILD assignments from a version source text.
AppIdentity parse_app_identity(std::string_view source);

// The root parser with every family's commands, bound to runtime.
std::unique_ptr<args::Parser> build_parser(const command::Runtime& runtime);

// Runs one command line (without the program name) and returns the exit status.
int main(const std::vector<std::string>& argv, const command::Runtime& runtime = {});

}  // namespace mirn::cli
