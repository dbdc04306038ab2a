// The `wire` family: `wire demo`, the golden path on the fixture family.
#include "common/io.h"
#include "common/json.h"
#include "wire/cli.h"
#include "wire/golden.h"

namespace mirn::wire {
namespace {

using command::Context;
using command::ExitStatus;

// Maps the parsed options onto GoldenPathOptions, runs the demo and prints a one-line summary,
// then the full report with its path when --json is given.
ExitStatus cmd_demo(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  // vault_root_given records only whether --vault-root was given; the root itself comes from
  // ctx.vault().
  const GoldenPathOptions options{
      .project_id = args.str("project"),
      .vault_root_given = args.vault_root().has_value(),
      .passphrase = args.str("passphrase"),
      .approve_limit = args.integer("approve_limit"),
      .auto_approve = args.flag("auto_approve"),
      .reset = args.flag("reset"),
  };
  const GoldenPathReport report = run_golden_path(ctx.vault(), options);
  // audit_ok=True is written as a literal: run_golden_path throws when the audit does not verify,
  // so any report that reaches this line has it true.
  io::out_line("wire demo OK project=" + report.project_id + " cassettes=" + std::to_string(report.cassette_packets) +
               " approved=" + std::to_string(report.approved_proposals.size()) +
               " audit_ok=True share=" + report.share_dist);
  if (args.flag("json")) io::out_line(json::pretty(report.to_json()));
  return ExitStatus::kOk;
}

void declare_demo(args::Parser& command) {
  command.option("--project").default_value(DEFAULT_PROJECT);
  command.option("--passphrase");
  // The default of 2 matches GoldenPathOptions, so a plain `wire demo` fails unless --auto-approve
  // is given.
  command.option("--approve-limit").integer().default_value(2);
  command.flag("--auto-approve", "allow the synthetic demo to approve proposals (required when approve-limit > 0)");
  command.flag("--reset", "replace an existing project (default: fail without deleting it)");
  command.flag("--json");
}

// failures accepts any error kind and prefixes its message with error:, which the tests expect on
// stderr along with status 1.
constexpr command::Command kCommands[] = {
    {.name = "demo",
     .help = "run synthetic Rossi golden path (cassette portals only)",
     .declare = declare_demo,
     .run = cmd_demo,
     .failures = {.failed = command::kAnyKind, .prefix = "error: "}},
};

constexpr command::Group kGroup{"wire_cmd", kCommands};
constexpr command::Command kFamily{.name = "wire", .help = "composition root / golden-path demo (W)", .group = &kGroup};

}  // namespace

const command::Command& wire_family() { return kFamily; }

}  // namespace mirn::wire
