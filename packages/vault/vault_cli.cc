// The `vault` family: the tiered view, raw-folder hygiene and, in
// secret_cli.cc, the `vault secret` group.
#include "common/io.h"
#include "vault/cli.h"
#include "vault/hygiene.h"
#include "vault/layout.h"
#include "vault/view.h"

namespace mirn::vault {

// Declared extern so the `secret` entry below can point at it as its subgroup.
extern const command::Group kSecretGroup;

namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

ExitStatus cmd_view(const Context& ctx) {
  // The tier comes from --tier, which the parser limits to TIERS_INDEX with DEFAULT_TIER as its
  // default.
  io::out_line(json::pretty(view_project(ctx.project(), ctx.args().str("tier"))));
  return ExitStatus::kOk;
}

void declare_view(args::Parser& command) {
  command.option("--tier")
      .choices(std::vector<std::string>(TIERS_INDEX.begin(), TIERS_INDEX.end()))
      .default_value(DEFAULT_TIER);
}

ExitStatus cmd_hygiene(const Context& ctx) {
  // The option declared as --apply-reflink is read under the name apply_reflink.
  const Json report = hygiene_report(ctx.project(), ctx.args().flag("apply_reflink"));
  io::out_line(json::pretty(report));
  // The report is printed either way; its boolean "ok" alone picks the exit status.
  return report["ok"].get<bool>() ? ExitStatus::kOk : ExitStatus::kFailure;
}

void declare_hygiene(args::Parser& command) {
  command.flag("--apply-reflink", "pipe fclones group into fclones link (never delete)");
}

// failures lists the error kinds each command reports as failed; the secret entry has no run and
// dispatches to kSecretGroup instead.
constexpr command::Command kVaultCommands[] = {
    {.name = "view",
     .help = "tiered view (never decrypts identity)",
     .declare = declare_view,
     .run = cmd_view,
     .needs = command::kProject,
     .failures = {.failed = {kNotFound, kInvalidValue}}},
    {.name = "hygiene",
     .help = "optional fclones CoW hygiene on project raw/ (dry-run default; never --delete)",
     .declare = declare_hygiene,
     .run = cmd_hygiene,
     .needs = command::kProject,
     .failures = {.failed = {kInvalidValue}}},
    {.name = "secret", .help = "secret operations", .group = &kSecretGroup},
};

constexpr command::Group kVaultGroup{"vault_cmd", kVaultCommands};
constexpr command::Command kVaultFamily{.name = "vault", .help = "vault operations", .group = &kVaultGroup};

}  // namespace

// Returns a reference to a namespace-scope constexpr object, valid for the whole run.
const command::Command& vault_family() { return kVaultFamily; }

}  // namespace mirn::vault
