#pragma once

#include "common/args.h"

namespace mirn::vault {

// Adds `view` and `hygiene` below the `vault` family word.
void register_view_commands(args::Parser& vault_family);

}  // namespace mirn::vault
