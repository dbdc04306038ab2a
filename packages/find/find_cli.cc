// The `find` family: find plan, opening a research link, user-name footprint.
#include "common/io.h"
#include "common/json.h"
#include "extract/open_browser.h"
#include "find/cli.h"
#include "find/footprint.h"
#include "find/plan.h"

namespace mirn::find {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// The project comes from the context, not from an option. Errors are not caught here; the kinds
// this command expects are declared once in kFailures on its entry.
ExitStatus cmd_plan(const Context& ctx) {
  const WrittenPlan written = write_find_plan(ctx.project());
  io::err_line("find plan: " + std::to_string(written.plan.subjects.size()) + " subject(s) → " +
               written.markdown_path.string());
  io::err_line("  json: " + written.json_path.string());
  if (ctx.args().flag("json")) io::out_line(json::pretty(written.plan.to_json()));
  return ExitStatus::kOk;
}

// Only --json is declared here; --project is not, because the entry's kProject need supplies
// ctx.project().
void declare_plan(args::Parser& command) { command.flag("--json", "print plan JSON to stdout"); }

// Under --json the URL returned by the open call is wrapped in a one-line object with ok true;
// without it, the bare URL is printed.
ExitStatus cmd_open(const Context& ctx) {
  const std::string url = extract::open_research_url_in_browser(ctx.args().str("url"));
  io::out_line(ctx.args().flag("json") ? json::line(Json{{"ok", true}, {"url", url}}) : url);
  return ExitStatus::kOk;
}

// No project option is declared, matching the open entry, which sets no needs.
void declare_open(args::Parser& command) {
  command.option("--url", "https:// URL (research host allowlist)").required();
  command.flag("--json");
}

// The text form prints the report's reason and sherlock status, and always reports the second tool
// as skipped.
ExitStatus cmd_footprint(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const FootprintReport report =
      footprint_report(ctx.project(), args.str("username"), args.flag("i_approve"), args.flag("dry_run"));
  if (args.flag("json")) {
    io::out_line(json::pretty(report.to_json()));
  } else {
    io::err_line("find footprint: " + report.reason + " sherlock=" + report.sherlock + " gosearch=skipped_gpl_isolate");
  }
  return ExitStatus::kOk;
}

// Both options write dry_run with a default of true. Worked case: "--no-dry-run --dry-run" leaves
// dry_run true, so a live run needs --no-dry-run, given last, and --i-approve.
void declare_footprint(args::Parser& command) {
  command.option("--username", "synthetic username (2–32 [A-Za-z0-9_])").required();
  command.flag("--i-approve", "operator gate for a live sherlock run (still skipped if binary missing)");
  // --dry-run and --no-dry-run set one flag; the last one given wins.
  command.flag("--dry-run", "plan argv only (default)").default_value(true);
  command.option("--no-dry-run", "attempt live sherlock when --i-approve is also set")
      .action(args::Action::kStoreFalse)
      .dest("dry_run")
      .default_value(true);
  command.flag("--json");
}

// All three entries share this list of expected failure kinds.
constexpr command::Failures kFailures = {.failed = {kNotFound, kInvalidValue, kIo}};

// Plan and footprint need kProject | kWrites; open sets no needs, so it runs without a project.
constexpr command::Command kCommands[] = {
    {.name = "plan",
     .help = "parse intake text → playbook/FIND.md + find-plan.json",
     .declare = declare_plan,
     .run = cmd_plan,
     .needs = command::kProject | command::kWrites,
     .failures = kFailures},
    {.name = "open",
     .help = "open one allowlisted research HTTPS URL in the system browser",
     .declare = declare_open,
     .run = cmd_open,
     .failures = kFailures},
    {.name = "footprint",
     .help = "optional sherlock username footprint (dry-run default; never gosearch)",
     .declare = declare_footprint,
     .run = cmd_footprint,
     .needs = command::kProject | command::kWrites,
     .failures = kFailures},
};

// The group ties the "find_cmd" key to the three entries, and the family points to it, so the
// family has no run of its own.
constexpr command::Group kGroup{"find_cmd", kCommands};
constexpr command::Command kFamily{.name = "find",
                                   .help = "Find layer — intake hints → browser deep-links + checklist (no auto-merge)",
                                   .group = &kGroup};

}  // namespace

// The reference points at a namespace-scope constexpr object, so it stays valid for the whole
// program.
const command::Command& find_family() { return kFamily; }

}  // namespace mirn::find
