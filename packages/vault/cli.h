// The `project` and `vault` command families.
#pragma once

#include "common/args.h"

namespace mirn::vault {

// Adds `project`, then `vault`, to the root's family words.
void register_vault_commands(args::Parser& root);

}  // namespace mirn::vault
