/*
 * Registers the project commands on the root parser, then a `vault` family that holds the view and
 * secret commands and stores the chosen subcommand under "vault_cmd".
 */
#include "vault/cli.h"

#include "vault/project_cli.h"
#include "vault/secret_cli.h"
#include "vault/view_cli.h"

namespace mirn::vault {

void register_vault_commands(args::Parser& root) {
  register_project_commands(root);
  args::Parser& family = root.command("vault", "vault operations");
  family.commands_dest("vault_cmd");
  register_view_commands(family);
  register_secret_commands(family);
}

}  // namespace mirn::vault
