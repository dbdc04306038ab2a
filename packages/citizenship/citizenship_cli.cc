/*
 * Registers the "citizenship" command family and runs its four subcommands against a Context.
 * checklist gathers the pathway, facts, find-plan, country and regime options, has
 * write_citizenship_checklist write the plan JSON and the markdown, and reports both paths on
 * standard error. status either lists each document's status from the stored plan or records one
 * document's status. pathways and auth-regimes print fixed tables built from PATHWAYS and
 * AUTH_REGIME_META. kCommands pairs each declare function with its run function and states whether
 * the command needs a project, writes files and uses kPlanFailures.
 */
#include "citizenship/cli.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "citizenship/fill.h"
#include "citizenship/pathways.h"
#include "citizenship/plan.h"
#include "citizenship/regimes.h"
#include "citizenship/shown.h"
#include "citizenship/status.h"
#include "citizenship/triage.h"
#include "common/errors.h"
#include "common/io.h"
#include "common/json.h"
#include "common/text.h"

namespace mirn::citizenship {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// Separates padded columns in every text table below; the two-space width is part of the expected
// output.
constexpr std::string_view kColumnGap = "  ";

// The parser's name of a switch's value: "flag-minor-issue" -> "flag_minor_issue".
std::string dest_of(std::string_view switch_name) {
  std::string dest(switch_name);
  // Only hyphens change, so a switch name that already holds underscores passes through unchanged.
  std::replace(dest.begin(), dest.end(), '-', '_');
  return dest;
}

// A facts file replaces every switch; without one, only the switches given
// are known facts, and no switch at all means no facts.
std::optional<TriageFacts> facts_of(const Context& ctx) {
  // A non-empty facts_json path wins outright and no switch is read. An empty value such as
  // --facts-json "" falls through to the switches.
  const std::string facts_path = ctx.args().str("facts_json");
  if (!facts_path.empty()) {
    fs::Env& env = ctx.vault().env();
    const fs::Path path(facts_path);
    const std::string bytes = env.read_file(path);
    // Encoding is checked before parsing, so a non-UTF-8 file fails with its path and the
    // offending byte rather than with a JSON syntax error.
    if (!text::is_valid_utf8(bytes)) {
      throw InvalidValueError(
          fill(NOT_UTF8, {{"path", path.string()}, {"detail", text::describe_invalid_utf8(bytes)}}));
    }
    const Json value = json::parse(bytes, path);
    // Any parsed value other than an object is refused; for example, an array holding an object
    // still fails here.
    if (!value.is_object()) throw InvalidValueError(std::string(FACTS_NOT_OBJECT));
    return TriageFacts::from_json(value);
  }
  // The optional stays empty until a switch is actually given, so "no switches" yields no facts at
  // all rather than a facts object with every field unset.
  std::optional<TriageFacts> facts;
  for (const FactSwitch& fact_switch : FACT_SWITCHES) {
    // The value is empty when neither the switch nor its --no- form appears on the command line.
    const std::optional<bool> given = ctx.args().opt_bool(dest_of(fact_switch.name));
    if (!given) continue;
    if (!facts) facts.emplace();
    // An inverted switch stores the opposite of its value. For example, a bare inverted switch
    // gives true, and true != true stores false; its --no- form stores true.
    facts->set(fact_switch.fact, *given != fact_switch.inverted);
  }
  return facts;
}

// Runs after the parser has validated the choices. Standard error gets an optional kept-aside
// line, then the summary, then the JSON path line. Standard output gets the plan only with --json.
// The red-flag count is 0 whenever red_flags is missing or is not an array.
ExitStatus cmd_checklist(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  PlanOptions options{.pathway = optional_pathway(args.str("pathway")),
                      .facts = facts_of(ctx),
                      .from_find = args.flag("from_find"),
                      .auth_country = args.str("auth_country"),
                      .auth_regime = optional_auth_regime(args.str("auth_regime"))};
  const WrittenChecklist written = write_citizenship_checklist(ctx.project(), options);
  // kept_as is set only when the previous plan file could not be used and was moved aside under a
  // new name.
  if (written.kept_as) io::err_line(fill(PREVIOUS_PLAN_KEPT, {{"file", *written.kept_as}}));
  const Json& triage = json::member(written.plan, "triage");
  const Json& flags = json::member(triage, "red_flags");
  io::err_line(fill(CHECKLIST_SUMMARY, {{"pathway", shown(json::member(triage, "pathway"))},
                                        {"red_flags", std::to_string(flags.is_array() ? flags.size() : 0)},
                                        {"markdown", written.markdown.string()}}));
  io::err_line(fill(CHECKLIST_JSON, {{"plan", written.plan_json.string()}}));
  if (args.flag("json")) io::out_line(json::pretty(written.plan));
  return ExitStatus::kOk;
}

// Choices are copied from the PATHWAYS and AUTH_REGIME_META names, so any other spelling,
// including a different case, is refused by the parser before cmd_checklist runs.
void declare_checklist(args::Parser& command) {
  std::vector<std::string> pathways;
  pathways.reserve(PATHWAYS.size());
  for (const PathwaySpec& spec : PATHWAYS) pathways.emplace_back(spec.name);
  std::vector<std::string> regimes;
  regimes.reserve(AUTH_REGIME_META.size());
  for (const RegimeSpec& spec : AUTH_REGIME_META) regimes.emplace_back(spec.name);
  command.option("--pathway", "force pathway ID (else soft triage / default JS_ADMIN_CONSULATE)")
      .choices(std::move(pathways));
  command.flag("--from-find", "attach soft context from playbook/find-plan.json when present");
  command.option("--facts-json", "optional JSON object of TriageFacts fields");
  command.option("--auth-country",
                 "issuing country (ISO-2, e.g. CH/FR/BE/PE/MX/AR) — picks the K224 authentication regime for the pack");
  command.option("--auth-regime", "force the authentication regime instead of the country default")
      .choices(std::move(regimes));
  // Each fact gets a --name / --no-name pair; facts_of finds the value under dest_of(name).
  for (const FactSwitch& fact_switch : FACT_SWITCHES) {
    command.paired_flag("--" + std::string(fact_switch.name), std::string(fact_switch.help));
  }
  command.flag("--json", "print plan JSON to stdout");
}

// The --doc/--set pairing is checked before the project or plan is touched. With --set,
// set_document_status records the change and returns the updated plan. Without it, the stored plan
// is loaded and statuses are applied to its rows. The text rows pad the id to 32 and the status to
// 18.
ExitStatus cmd_status(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const std::string doc_id = args.str("doc");
  const std::optional<std::string> status = args.opt_str("set");
  // An empty --doc counts as absent, so --doc "" --set x is reported by the second check as a
  // missing --doc.
  if (!doc_id.empty() && !status) {
    io::err_line(DOC_REQUIRES_SET);
    return ExitStatus::kFailure;
  }
  if (doc_id.empty() && status) {
    io::err_line(SET_REQUIRES_DOC);
    return ExitStatus::kFailure;
  }
  const Json plan = status ? set_document_status(ctx.project(), doc_id, *status, args.str("note"))
                           : apply_statuses_to_documents(load_citizenship_plan(ctx.project()));
  if (args.flag("json")) {
    io::out_line(json::pretty(plan));
    return ExitStatus::kOk;
  }
  for (const Json& row : json::member(plan, "documents")) {
    io::out_line(text::ljust(shown(json::member(row, "doc_id")), 32) + std::string(kColumnGap) +
                 text::ljust(shown_or(json::member(row, "status"), DOC_STATUSES[0]), 18) + std::string(kColumnGap) +
                 shown(json::member(row, "title")));
  }
  return ExitStatus::kOk;
}

void declare_status(args::Parser& command) {
  command.option("--doc", "document id to update");
  // The accepted tokens include legacy aliases; the help text lists how they map to current
  // statuses.
  command
      .option(
          "--set",
          "new status for --doc; legacy aliases: needed→identified, ordered→requested, filed|submitted→under_review")
      .choices(accepted_status_tokens());
  command.option("--note", "optional status note").default_value("");
  command.flag("--json");
}

// Missing projects, bad values and files, and failed writes end with the bare
// message and status 1.
constexpr command::Failures kPlanFailures = {.failed = {kNotFound, kInvalidValue, kMissingKey, kIo}};

// The --json form prints list_pathways(). The text form walks PATHWAYS with the name padded to 24
// and the kind padded to 14.
ExitStatus cmd_pathways(const Context& ctx) {
  if (ctx.args().flag("json")) {
    io::out_line(json::pretty(list_pathways()));
    return ExitStatus::kOk;
  }
  for (const PathwaySpec& spec : PATHWAYS) {
    // The kind enum's value is used as an index, so PATHWAY_KINDS must list kinds in the enum's
    // order.
    io::out_line(text::ljust(spec.name, 24) + std::string(kColumnGap) +
                 text::ljust(PATHWAY_KINDS[static_cast<std::size_t>(spec.kind)], 14) + std::string(kColumnGap) +
                 std::string(spec.title));
  }
  return ExitStatus::kOk;
}

void declare_pathways(args::Parser& command) { command.flag("--json"); }

// The JSON goes to standard output in both modes, so that a reader of
// standard output never depends on the switch; the table is for people.
ExitStatus cmd_auth_regimes(const Context& ctx) {
  io::out_line(json::pretty(list_auth_regimes()));
  if (ctx.args().flag("json")) return ExitStatus::kOk;
  for (const RegimeSpec& spec : AUTH_REGIME_META) {
    // Regimes with no instrument document show NO_INSTRUMENT_MARK in the last column.
    const std::string_view instrument = spec.instrument_doc_id.empty() ? NO_INSTRUMENT_MARK : spec.instrument_doc_id;
    io::err_line(text::ljust(spec.name, 24) + std::string(kColumnGap) + text::ljust(spec.label, 44) +
                 std::string(kColumnGap) + std::string(instrument));
  }
  io::err_line(AUTH_REGIMES_CLOSING);
  return ExitStatus::kOk;
}

void declare_auth_regimes(args::Parser& command) {
  command.flag("--json", "JSON only on stdout (suppress the stderr table)");
}

// checklist needs a project and writes files, and status needs a project. Both use kPlanFailures.
// pathways and auth-regimes need neither and keep the default failure handling.
constexpr command::Command kCommands[] = {
    {.name = "checklist",
     .help = "write playbook/CITIZENSHIP.md + citizenship-plan.json",
     .declare = declare_checklist,
     .run = cmd_checklist,
     .needs = command::kProject | command::kWrites,
     .failures = kPlanFailures},
    {.name = "pathways", .help = "list pathway IDs", .declare = declare_pathways, .run = cmd_pathways},
    {.name = "auth-regimes",
     .help = "list K224 authentication regimes (research labels — not legal advice)",
     .declare = declare_auth_regimes,
     .run = cmd_auth_regimes},
    {.name = "status",
     .help = "list or set per-document pack status (identified|requested|…)",
     .declare = declare_status,
     .run = cmd_status,
     .needs = command::kProject,
     .failures = kPlanFailures},
};

// "citizenship_cmd" is the destination name the parser uses in its errors when the subcommand is
// missing or invalid.
constexpr command::Group kGroup{"citizenship_cmd", kCommands};
constexpr command::Command kFamily{.name = "citizenship",
                                   .help = "Citizenship document checklists (K183) — not legal advice; no auto-file",
                                   .group = &kGroup};

}  // namespace

// Returns a reference to a namespace-scope constexpr object, so it stays valid for the whole run.
const command::Command& citizenship_family() { return kFamily; }

}  // namespace mirn::citizenship
