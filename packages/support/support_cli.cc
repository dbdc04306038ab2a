// The `support` family: the redacted diagnostics pack.
#include "common/io.h"
#include "common/paths.h"
#include "common/text.h"
#include "support/cli.h"
#include "support/pack.h"
#include "support/settings.h"

namespace mirn::support {
namespace {

using command::Context;
using command::ExitStatus;

// A support pack must never land among the user's vault files: neither in a
// folder named like a vault nor anywhere below the vault root in use.
bool inside_a_vault(const paths::Path& target, const Vault& vault) {
  for (const auto& part : target) {
    if (text::lower(part.string()) == "mirnvault") return true;
  }
  return paths::is_within(target, vault.root());
}

ExitStatus cmd_pack(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  fs::Env& env = ctx.vault().env();
  const std::string pack = build_support_pack(env, ctx.vault().clock(), args.opt_str("via"), args.opt_bool("engine_ok"),
                                              args.opt_str("note"));
  const std::string out = args.str("out");
  if (out.empty()) {
    io::out(pack);
    return ExitStatus::kOk;
  }
  const paths::Path target = paths::resolve(paths::expand_user(out));
  if (inside_a_vault(target, ctx.vault())) {
    io::err_line("error: refuse to write support pack under MirnVault");
    return ExitStatus::kRefused;
  }
  env.create_dirs(target.parent_path());
  env.write_atomic(target, pack);
  io::out_line(text::sanitize(out));
  return ExitStatus::kOk;
}

void declare_pack(args::Parser& command) {
  command.option("--via", "how the desktop found the engine (sidecar, binaries, path, local bin or dev runner)")
      .metavar("TEXT");
  command.paired_flag("--engine-ok", "desktop engine status (optional)");
  command.option("--note", "optional short problem description (redacted)").metavar("TEXT");
  command.option("--out", "optional write path (never under MirnVault)").metavar("PATH");
}

}  // namespace

// The pack's help names the support address, a setting read at start.
const command::Command& support_family() {
  static const std::string about = "print a redacted support pack to paste into an email to " + support_email();
  static const command::Command commands[] = {
      {.name = "pack", .help = about, .declare = declare_pack, .run = cmd_pack, .description = about},
  };
  static const command::Group group{"support_cmd", commands};
  static const command::Command family{
      .name = "support", .help = "opt-in support diagnostics (redacted; never auto-uploaded)", .group = &group};
  return family;
}

}  // namespace mirn::support
