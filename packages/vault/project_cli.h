/*
 * Declares how the `project` command family joins a parser.
 */
#pragma once

#include "common/args.h"

namespace mirn::vault {

void register_project_commands(args::Parser& root);

}  // namespace mirn::vault
