// The `share` command family: the family site.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/command.h"

namespace mirn::share {

const command::Command& share_family();

// The stand-alone `share` program: the family's commands without the family
// word, below a root of its own with --vault-root.
std::unique_ptr<args::Parser> build_module_parser(const command::Runtime& runtime);

// Runs one command line of the stand-alone program (without the program name)
// and returns the exit status.
int main(const std::vector<std::string>& argv, const command::Runtime& runtime = {});

}  // namespace mirn::share
