/*
 * Chooses the vault folder used when none is given, from the context's variables, and makes a
 * given relative folder absolute against the context's working folder.
 */
#include "ipc/vault_root.h"

#include "common/text.h"

namespace mirn::desktop {

Path default_vault_root_path(const Context& ctx) {
  if (const auto configured = ctx.var("MIRN_VAULT_ROOT")) {
    std::string trimmed = text::trim(*configured);
    // A blank MIRN_VAULT_ROOT falls through to the home folders.
    if (!trimmed.empty()) return trimmed;
  }
  for (const char* base : {"HOME", "USERPROFILE"}) {
    if (const auto home = ctx.raw_var(base)) return Path(*home) / "MirnVault";
  }
  return Path(".") / "MirnVault";
}

std::string absolute_vault_root(const Context& ctx, const std::string& root) {
  // An empty root is returned as is.
  if (root.empty() || Path(root).is_absolute()) return root;
  return (ctx.cwd / root).native();
}

}  // namespace mirn::desktop
