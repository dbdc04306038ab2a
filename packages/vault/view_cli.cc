/*
 * Wires the vault family's `view` and `hygiene` subcommands to their operations:
 * register_view_commands declares each one's options and handler, and each handler runs inside
 * run_handled with the error kinds it expects and prints its result as pretty JSON.
 */
#include "vault/view_cli.h"

#include "vault/cli_support.h"
#include "vault/hygiene.h"
#include "vault/layout.h"
#include "vault/view.h"

namespace mirn::vault {
namespace {

int cmd_view(const args::Invocation& inv) {
  return run_handled({ErrorKind::kNotFound, ErrorKind::kInvalidValue}, [&] {
    io::out_line(json::pretty(view_project(inv.str("project"), inv.str("tier"), inv.vault_root())));
    return 0;
  });
}

int cmd_hygiene(const args::Invocation& inv) {
  return run_handled({ErrorKind::kInvalidValue}, [&] {
    const Json report = hygiene_report(inv.str("project"), inv.vault_root(), inv.flag("apply_reflink"));
    io::out_line(json::pretty(report));
    // The exit status follows the report: 0 when its ok member is true, 1 otherwise, and the
    // report is printed either way.
    return report["ok"].get<bool>() ? 0 : 1;
  });
}

}  // namespace

void register_view_commands(args::Parser& vault_family) {
  args::Parser& view = vault_family.command("view", "tiered view (never decrypts identity)");
  view.option("--project", "project id").required();
  // The choices come from TIERS_INDEX, so the parser rejects any other tier; the view tests expect
  // status 2 and empty stdout for one.
  std::vector<std::string> tiers(TIERS_INDEX.begin(), TIERS_INDEX.end());
  view.option("--tier").choices(std::move(tiers)).default_value(DEFAULT_TIER);
  view.handler(cmd_view);

  args::Parser& hygiene =
      vault_family.command("hygiene", "optional fclones CoW hygiene on project raw/ (dry-run default; never --delete)");
  hygiene.option("--project", "project id").required();
  hygiene.flag("--apply-reflink", "pipe fclones group into fclones link (never delete)");
  hygiene.handler(cmd_hygiene);
}

}  // namespace mirn::vault
