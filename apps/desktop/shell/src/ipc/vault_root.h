// Where the vault is when the interface names no folder, and how a folder it
// names is taken.
#pragma once

#include <optional>
#include <string>

#include "ipc/context.h"

namespace mirn::desktop {

// MIRN_VAULT_ROOT (trimmed) when set and not blank, else HOME (or
// USERPROFILE, or ".") joined with MirnVault.
Path default_vault_root_path(const Context& ctx);

// A relative folder joined to the desktop's working folder, without any
// normalisation: the engine and the desktop's own reads then mean the same
// folder, and a ".." segment still meets the traversal check. Empty and
// absolute texts come back unchanged.
std::string absolute_vault_root(const Context& ctx, const std::string& root);

}  // namespace mirn::desktop
