// The `portal` family root and `portal ancestry run`.
#include "common/io.h"
#include "common/json.h"
#include "portal_ancestry/ancestry.h"
#include "portal_ancestry/cli.h"
#include "portal_antenati/cli.h"
#include "portal_fs/cli.h"

namespace mirn::portal {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// Turns options into an AncestryRun: --task sets task_path, --person a single ref, and --name or
// --place a US-census query whose other field is empty. Without either, the run's default query
// applies. Prints one summary line, then the JSON when --json is set.
ExitStatus cmd_ancestry_run(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  AncestryRun run;
  if (const auto task = args.opt_str("task")) run.task_path = *task;
  if (const auto person = args.opt_str("person")) run.person_refs = std::vector<std::string>{*person};
  const auto name = args.opt_str("name");
  const auto place = args.opt_str("place");
  if (name || place) {
    run.query = Json{{"name", name.value_or("")},
                     {"place_hint", place.value_or("")},
                     {"ladder", "us_census_staging"},
                     {"no_train", true}};
  }
  // Absent leaves output_dir unset, so the task's own folder or the default is used.
  run.output_dir = args.opt_str("output_dir");
  const Json result = run_ancestry(ctx.project(), args.str("mode"), run);
  io::out_line("ancestry mode=" + result["mode"].get<std::string>() + " task=" + result["task_id"].get<std::string>() +
               " packet=" + result["packet_id"].get<std::string>() + " → " + result["packet_path"].get<std::string>());
  if (args.flag("json")) io::out_line(json::pretty(result));
  return ExitStatus::kOk;
}

void declare_ancestry_run(args::Parser& command) {
  // Cassette is the only choice the parser accepts, so other modes are rejected while parsing.
  command.option("--mode", "cassette-only in v1 (synthetic; no live pedigree)").required().choices({"cassette"});
  command.option("--task", "optional playbook task.json path (portal must be ancestry)");
  command.option("--name", "optional query name (synthetic cassette)");
  command.option("--place", "optional place hint");
  command.option("--person", "optional GEDCOM xref (default @UNKNOWN@)");
  command.option("--output-dir",
                 "evidence output dir under project (default inbox/evidence; refuses train/corpus/finetune)");
  command.flag("--json", "also print machine-readable JSON");
}

// Refusals, not-found and invalid-value errors print their bare message; every other failure gets
// an "error: " prefix.
std::string ancestry_message(const Error& e) {
  if (dynamic_cast<const TrainingPathRefusalError*>(&e) != nullptr) return e.what();
  if (e.kind() == kNotFound || e.kind() == kInvalidValue) return e.what();
  return std::string("error: ") + e.what();
}

// A refused training path is a refusal (2); the base kind alone cannot tell
// it from other invalid values, so the handler's wrapper decides.
ExitStatus cmd_ancestry_run_guarded(const Context& ctx) {
  try {
    return cmd_ancestry_run(ctx);
  } catch (const TrainingPathRefusalError& e) {
    // Printed bare to stderr, with kRefused as the exit status, which the tests see as 2.
    io::err_line(e.what());
    return ExitStatus::kRefused;
  }
}

// The run needs a project and writes to it; failures of the listed kinds are worded by
// ancestry_message.
constexpr command::Command kAncestryCommands[] = {
    {.name = "run",
     .help = "run cassette research → HUMAN_GATE evidence (never writes truth.ged)",
     .declare = declare_ancestry_run,
     .run = cmd_ancestry_run_guarded,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = {kNotFound, kInvalidValue, kIo, kMissingKey, kRuntime}, .message = ancestry_message}},
};
constexpr command::Group kAncestryGroup{"ancestry_cmd", kAncestryCommands};

// Built once as a constant; its group holds only run.
const command::Command& ancestry_command() {
  static constexpr command::Command kAncestry{.name = "ancestry",
                                              .help = "Ancestry-class research assist (cassette; no train-on-content)",
                                              .group = &kAncestryGroup};
  return kAncestry;
}

}  // namespace

const command::Command& portal_family() {
  // Function-local statics build the family once, on first call, from the fs, antenati and
  // ancestry commands in that order.
  static const command::Command kCommands[] = {fs_portal_command(), antenati_portal_command(), ancestry_command()};
  static const command::Group kGroup{"portal_cmd", kCommands};
  static const command::Command kFamily{
      .name = "portal", .help = "portal adapters (FamilySearch, Antenati, Ancestry-class, …)", .group = &kGroup};
  return kFamily;
}

}  // namespace mirn::portal
