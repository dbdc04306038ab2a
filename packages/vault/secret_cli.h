#pragma once

#include "common/args.h"

namespace mirn::vault {

// Adds `secret add`, `secret reveal` and `secret registry list` below the `vault` family word.
void register_secret_commands(args::Parser& vault_family);

}  // namespace mirn::vault
