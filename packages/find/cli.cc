/*
 * Registers the find command family and its three subcommands (plan, open, footprint) on the
 * argument parser. Each handler runs inside run_handled with the same error kinds, reads its
 * options from the invocation, and calls the plan, browser or footprint layer. It writes status
 * lines to stderr and JSON or the URL to stdout, then returns 0.
 */
#include "find/cli.h"

#include "common/handled.h"
#include "common/io.h"
#include "common/json.h"
#include "extract/open_browser.h"
#include "find/footprint.h"
#include "find/plan.h"

namespace mirn::find {
namespace {

// These are the only error kinds handed to run_handled, and all three subcommands share them.
constexpr std::initializer_list<ErrorKind> kHandled = {ErrorKind::kNotFound, ErrorKind::kInvalidValue, ErrorKind::kIo};

int cmd_plan(const args::Invocation& inv) {
  return run_handled(kHandled, [&] {
    // The plan is written as both markdown and JSON. Their paths go to stderr so that, with
    // --json, stdout holds only the plan JSON.
    const WrittenPlan written = write_find_plan(inv.str("project"), inv.vault_root());
    io::err_line("find plan: " + std::to_string(written.plan.subjects.size()) + " subject(s) → " +
                 written.markdown_path.string());
    io::err_line("  json: " + written.json_path.string());
    if (inv.flag("json")) io::out_line(json::pretty(written.plan.to_json()));
    return 0;
  });
}

int cmd_open(const args::Invocation& inv) {
  return run_handled(kHandled, [&] {
    const std::string url = extract::open_research_url_in_browser(inv.str("url"));
    // Under --json the URL returned by the open call is wrapped in a one-line object with ok true;
    // without it, the bare URL is printed.
    io::out_line(inv.flag("json") ? json::line(Json{{"ok", true}, {"url", url}}) : url);
    return 0;
  });
}

int cmd_footprint(const args::Invocation& inv) {
  return run_handled(kHandled, [&] {
    // The flags are read under underscore names; dry_run is the dest that --dry-run and
    // --no-dry-run share below.
    const FootprintReport report = footprint_report(inv.str("project"), inv.str("username"), inv.vault_root(),
                                                    inv.flag("i_approve"), inv.flag("dry_run"));
    if (inv.flag("json")) {
      io::out_line(json::pretty(report.to_json()));
    } else {
      // In the text form the second tool is always reported as skipped, whatever the report says.
      io::err_line("find footprint: " + report.reason + " sherlock=" + report.sherlock +
                   " gosearch=skipped_gpl_isolate");
    }
    return 0;
  });
}

}  // namespace

void register_find_parser(args::Parser& root) {
  args::Parser& family =
      root.command("find", "Find layer — intake hints → browser deep-links + checklist (no auto-merge)");
  family.commands_dest("find_cmd");

  args::Parser& plan = family.command("plan", "parse intake text → playbook/FIND.md + find-plan.json");
  plan.option("--project", "project id").required();
  plan.flag("--json", "print plan JSON to stdout");
  plan.handler(cmd_plan);

  args::Parser& open = family.command("open", "open one allowlisted research HTTPS URL in the system browser");
  open.option("--url", "https:// URL (research host allowlist)").required();
  open.flag("--json");
  open.handler(cmd_open);

  args::Parser& footprint =
      family.command("footprint", "optional sherlock username footprint (dry-run default; never gosearch)");
  footprint.option("--project", "project id").required();
  footprint.option("--username", "synthetic username (2–32 [A-Za-z0-9_])").required();
  footprint.flag("--i-approve", "operator gate for a live sherlock run (still skipped if binary missing)");
  // --dry-run and --no-dry-run set one flag; the last one given wins.
  footprint.flag("--dry-run", "plan argv only (default)").default_value(true);
  footprint.option("--no-dry-run", "attempt live sherlock when --i-approve is also set")
      .action(args::Action::kStoreFalse)
      .dest("dry_run")
      .default_value(true);
  footprint.flag("--json");
  footprint.handler(cmd_footprint);
}

}  // namespace mirn::find
