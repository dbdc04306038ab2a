#include "vault/secret_cli.h"

#include "vault/cli_support.h"
#include "vault/secret_input.h"
#include "vault/secrets.h"

namespace mirn::vault {
namespace {

int cmd_add(const args::Invocation& inv) {
  return run_handled({ErrorKind::kNotFound, ErrorKind::kInvalidValue, ErrorKind::kCrypto}, [&] {
    const std::string passphrase = resolve_passphrase(inv.opt_str("passphrase"));
    const std::string value = resolve_secret_value(inv.opt_str("value"));
    io::out_line(
        add_secret(inv.str("project"), inv.str("person"), inv.str("kind"), value, passphrase, inv.vault_root()));
    return 0;
  });
}

int cmd_reveal(const args::Invocation& inv) {
  return run_handled({ErrorKind::kCrypto, ErrorKind::kNotFound, ErrorKind::kMissingKey, ErrorKind::kInvalidValue}, [&] {
    const std::string passphrase = resolve_passphrase(inv.opt_str("passphrase"));
    io::out_line(reveal_secret(inv.str("project"), inv.str("secret_id"), passphrase, inv.vault_root(), "cli"));
    return 0;
  });
}

int cmd_registry_list(const args::Invocation& inv) {
  return run_handled({ErrorKind::kNotFound, ErrorKind::kInvalidValue}, [&] {
    io::out_line(json::pretty(get_registry(inv.str("project"), inv.vault_root())));
    return 0;
  });
}

}  // namespace

void register_secret_commands(args::Parser& vault_family) {
  args::Parser& group = vault_family.command("secret", "secret operations");
  group.commands_dest("secret_cmd");

  args::Parser& add = group.command("add", "add encrypted secret");
  add.option("--project", "project id").required();
  add.option("--person", "person xref e.g. @I1@").required();
  add.option("--kind", "secret kind e.g. ssn").required();
  add.option("--value", "secret value (prefer MIRN_SECRET_VALUE_STDIN=1; avoid argv on desktop)");
  add.option("--passphrase", "or MIRN_PASSPHRASE / prompt");
  add.handler(cmd_add);

  args::Parser& reveal = group.command("reveal", "reveal secret (audited)");
  reveal.option("--project", "project id").required();
  reveal.positional("secret_id", "secret id to reveal");
  reveal.option("--passphrase", "or MIRN_PASSPHRASE / prompt");
  reveal.handler(cmd_reveal);

  args::Parser& registry = group.command("registry", "non-secret registry metadata");
  registry.commands_dest("registry_cmd");
  args::Parser& list = registry.command("list", "list last4-only registry entries");
  list.option("--project", "project id").required();
  list.handler(cmd_registry_list);
}

}  // namespace mirn::vault
