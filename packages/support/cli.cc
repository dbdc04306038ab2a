#include "support/cli.h"

#include "common/fs.h"
#include "common/io.h"
#include "common/paths.h"
#include "common/text.h"
#include "support/pack.h"
#include "support/settings.h"
#include "vault/layout.h"

namespace mirn::support {
namespace {

// A support pack must never land among the user's vault files: neither in a
// folder named like a vault nor anywhere below the vault root in use.
bool inside_a_vault(const paths::Path& target, const std::optional<std::string>& vault_root) {
  for (const auto& part : target) {
    if (text::lower(part.string()) == "mirnvault") return true;
  }
  return paths::is_within(target, vault::get_vault_root(vault_root));
}

int cmd_pack(const args::Invocation& inv) {
  const std::string pack = build_support_pack(inv.opt_str("via"), inv.opt_bool("engine_ok"), inv.opt_str("note"));
  const std::string out = inv.str("out");
  if (out.empty()) {
    io::out(pack);
    return 0;
  }
  const paths::Path target = paths::resolve(paths::expand_user(out));
  if (inside_a_vault(target, inv.vault_root())) {
    io::err_line("error: refuse to write support pack under MirnVault");
    return 2;
  }
  fs::create_dirs(target.parent_path());
  fs::write_atomic(target, pack);
  io::out_line(text::sanitize(out));
  return 0;
}

}  // namespace

void register_support_parser(args::Parser& root) {
  args::Parser& family = root.command("support", "opt-in support diagnostics (redacted; never auto-uploaded)");
  family.commands_dest("support_cmd");

  const std::string about = "print a redacted support pack to paste into an email to " + support_email();
  args::Parser& pack = family.command("pack", about, about);
  pack.option("--via", "how the desktop found the engine (sidecar, binaries, path, local bin or dev runner)")
      .metavar("TEXT");
  pack.paired_flag("--engine-ok", "desktop engine status (optional)");
  pack.option("--note", "optional short problem description (redacted)").metavar("TEXT");
  pack.option("--out", "optional write path (never under MirnVault)").metavar("PATH");
  pack.handler(cmd_pack);
}

}  // namespace mirn::support
