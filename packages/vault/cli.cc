#include "vault/cli.h"

#include "vault/project_cli.h"

namespace mirn::vault {

void register_vault_commands(args::Parser& root) {
  register_project_commands(root);
  args::Parser& family = root.command("vault", "vault operations");
  family.commands_dest("vault_cmd");
}

}  // namespace mirn::vault
