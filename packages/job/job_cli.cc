// The `job` family: run (find plan, tasks, portal pulls, stop for Approve)
// and export (one deliverable after Approve).
#include <optional>

#include "common/io.h"
#include "common/json.h"
#include "common/text.h"
#include "job/cli.h"
#include "job/job.h"
#include "vault/secret_input.h"
#include "vault/secret_sources.h"

namespace mirn::job {
namespace {

using command::Context;
using command::ExitStatus;

// An empty list (no text, or commas alone) means the default portals.
std::optional<std::vector<std::string>> portal_list(const std::string& text) {
  // The tests show that blanks and empty items are dropped, so " , ,," yields no portals and "
  // ancestry , fs " yields two.
  std::vector<std::string> portals = text::split_list(text);
  if (portals.empty()) return std::nullopt;
  return portals;
}

ExitStatus cmd_run(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  // The tests show that --max-tasks accepts " 3 " and "+3" as 3, while "two" is rejected by the
  // parser with status 2.
  const JobResult result = run_client_job(ctx.project(), JobOptions{
                                                             .portals = portal_list(args.str("portals")),
                                                             .antenati_mode = args.str("antenati_mode"),
                                                             .image_url = args.opt_str("image_url"),
                                                             .max_tasks = args.integer("max_tasks"),
                                                         });
  // The summary line comes first and the JSON last. Callers that want the JSON look for the first
  // '{', which no summary line contains.
  io::out_line("job run: project=" + result.project_id + " subjects=" + std::to_string(result.subjects) + " tasks=" +
               std::to_string(result.tasks_planned) + " packets=" + std::to_string(result.evidence_packets) +
               " pending=" + std::to_string(result.pending_proposals) + " (auto_approve=false)");
  for (const std::string_view line : NEXT_STEPS) io::out_line("  next: " + std::string(line));
  if (args.flag("json")) io::out_line(json::pretty(result.to_json()));
  return ExitStatus::kOk;
}

void declare_run(args::Parser& command) {
  // The default spells out the same list that an empty value falls back to, so both give the same
  // run.
  command.option("--portals", "comma list (default fs,antenati,ancestry)").default_value("fs,antenati,ancestry");
  // Choices are matched exactly, so "LIVE" is rejected by the parser with status 2 before the job
  // starts.
  command.option("--antenati-mode", "antenati pull mode (live needs --image-url or MIRN_ANTENATI_LIVE_STUB=1)")
      .choices({"cassette", "live"})
      .default_value("cassette");
  command.option("--image-url", "live antenati image HTTPS URL");
  command.option("--max-tasks").integer().default_value(DEFAULT_MAX_TASKS);
  command.flag("--json");
}

// The bundle's passphrase: the option (with the warning that it is readable
// by other local users), else the first line of standard input when the
// caller hands it over there; never a prompt.
std::string concierge_passphrase(const args::Invocation& args) {
  // An empty --passphrase falls through to the stdin path instead of counting as given.
  if (auto given = args.opt_str("passphrase"); given && !given->empty()) {
    vault::warn_secret_in_argv("--passphrase", vault::ENV_PASSPHRASE_STDIN, "passphrase");
    return std::move(*given);
  }
  // A missing or empty line gives "", which export_deliverable then refuses.
  if (vault::env_is_one(vault::ENV_PASSPHRASE_STDIN)) return vault::read_stdin_secret_line().value_or("");
  return {};
}

ExitStatus cmd_export(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const std::string kind = args.str("kind");
  // The passphrase is only looked for in a concierge export, so the other kinds never read
  // standard input.
  const std::string passphrase = kind == "concierge" ? concierge_passphrase(args) : std::string();
  const Json result = export_deliverable(ctx.project(), kind, passphrase);
  // The compact one-line form is always printed; --json adds the pretty form after it.
  io::out_line("job export: " + json::line(result));
  if (args.flag("json")) io::out_line(json::pretty(result));
  return ExitStatus::kOk;
}

void declare_export(args::Parser& command) {
  command.option("--kind").choices({"share", "ai", "concierge"}).default_value("share");
  command.option("--passphrase", "required for --kind concierge");
  command.flag("--json");
}

// Every failure, an exceeded budget included, is "error: {message}" and 1.
constexpr command::Failures kFailures = {.failed = command::kAnyKind, .prefix = "error: "};

// Both subcommands need an existing project and write to it.
constexpr command::Command kCommands[] = {
    {.name = "run",
     .help = "find plan + portal pulls; never auto-approves truth.ged",
     .declare = declare_run,
     .run = cmd_run,
     .needs = command::kProject | command::kWrites,
     .failures = kFailures},
    {.name = "export",
     .help = "share|ai|concierge deliverable (after Approve)",
     .declare = declare_export,
     .run = cmd_export,
     .needs = command::kProject | command::kWrites,
     .failures = kFailures},
};

constexpr command::Group kGroup{"job_cmd", kCommands};
constexpr command::Command kFamily{
    .name = "job",
    .help = "ops client loop \u2014 find \u2192 portals \u2192 stop for Approve \u2192 export",
    .group = &kGroup};

}  // namespace

// The command is a namespace-scope constexpr object, so the reference stays valid for the whole
// program.
const command::Command& job_family() { return kFamily; }

}  // namespace mirn::job
