// The `pipeline` family: run, resume and retry document-pipeline jobs, match
// their entities against the tree, and show where jobs stand.
#include "common/io.h"
#include "common/literal.h"
#include "common/text.h"
#include "pipeline/cli.h"
#include "pipeline/ledger.h"
#include "pipeline/match.h"
#include "pipeline/runner.h"

namespace mirn::pipeline {
namespace {

using command::Context;
using command::ExitStatus;

// Anything that is no array counts as 0, so a result without completed or failed still prints a
// count.
std::string count_of(const Json& list) { return std::to_string(list.is_array() ? list.size() : 0); }

// The one-line rollup shared by run, status and retry: the status text and the completed and
// failed counts.
std::string rollup_line(const Json& result) {
  return "status=" + text_form(json::member(result, "status")) +
         " completed=" + count_of(json::member(result, "completed")) +
         " failed=" + count_of(json::member(result, "failed"));
}

// Option names with dashes are read back with underscores, e.g. --from-intake as "from_intake".
ExitStatus cmd_run(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  RunRequest request;
  request.paths = args.strings("image");
  request.from_intake = args.flag("from_intake");
  request.shas = args.strings("sha");
  // The stages come from a comma-separated list that defaults to "extract,structure,index".
  request.stages = text::split_list(args.str("stages"));
  request.resume_job_id = args.opt_str("job_id");
  request.with_match = args.flag("with_match");
  request.goal = args.opt_str("goal");
  const Json result = run_pipeline(ctx.project(), request);
  io::out_line("pipeline job=" + result["job_id"].get<std::string>() + " " + rollup_line(result) +
               " items=" + std::to_string(result["item_count"].get<std::size_t>()));
  if (args.flag("json")) io::out_line(json::pretty(result));
  const std::string status = result["status"];
  // A running job counts as success here, since the command can return before every item is done;
  // any other status gives exit 1.
  return status == "completed" || status == "partial" || status == "running" ? ExitStatus::kOk : ExitStatus::kFailure;
}

void declare_run(args::Parser& command) {
  command.option("--image", "image or PDF path (repeatable)").action(args::Action::kAppend).metavar("PATH");
  command.flag("--from-intake", "include photo blobs from intake manifest");
  command.option("--sha", "intake photo sha256 (repeatable; K231 Documents Try reading)")
      .action(args::Action::kAppend)
      .metavar("SHA256");
  command.option("--stages", "comma-separated stages (default: extract,structure,index)")
      .default_value("extract,structure,index");
  command.option("--job-id", "resume an existing pipeline job id");
  command.flag("--with-match", "match structure entities against truth.ged after the stages");
  command.option("--goal", "K289 goal hypothesis (complete extract). Required if MIRN_DOCPIPE_REQUIRE_GOAL=1");
  command.flag("--json", "print result JSON");
}

// Always returns kOk on return: refusals are thrown by match_one and turned into exit 1 and a
// message through the command table.
ExitStatus cmd_match(const Context& ctx) {
  const MatchSummary r = match_one(ctx.project(), ctx.args().str("sha"));
  io::out_line("match sha=" + r.source_sha256 + " candidates=" + std::to_string(r.candidate_count) +
               " review=" + std::to_string(r.review_count) + " reject=" + std::to_string(r.reject_count));
  if (ctx.args().flag("json")) io::out_line(json::pretty(r.to_json()));
  return ExitStatus::kOk;
}

void declare_match(args::Parser& command) {
  // Required, so omitting --sha fails argument parsing with exit 2, as the tests check.
  command.option("--sha", "source sha256 (processed/{sha}/structure.json)").required();
  command.flag("--json", "print result JSON");
}

ExitStatus cmd_status(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const Project& project = ctx.project();
  // With --job-id one job is shown from its ledger entry; without it every job of the project is
  // listed.
  if (const std::optional<std::string> job_id = args.opt_str("job_id")) {
    const Job job = load_job(project, *job_id);
    const auto or_null = [&](std::string_view key) { return job.get(key); };
    // A list field the job lacks is shown as [] instead of null, so the rollup and the JSON both
    // see a list.
    const auto or_empty = [&](std::string_view key) {
      const Json& value = job.get(key);
      return value.is_null() ? Json::array() : value;
    };
    Json summary = Json::object();
    summary["job_id"] = or_null("job_id");
    summary["project_id"] = or_null("project_id");
    summary["status"] = or_null("status");
    summary["stages"] = or_null("stages");
    summary["cursor"] = or_null("cursor");
    summary["completed"] = or_empty("completed");
    summary["failed"] = or_empty("failed");
    summary["items"] = or_empty("items");
    summary["created"] = or_null("created");
    summary["updated"] = or_null("updated");
    io::out_line("pipeline job=" + job.id() + " " + rollup_line(summary));
    if (args.flag("json")) io::out_line(json::pretty(summary));
    return ExitStatus::kOk;
  }
  const std::vector<Json> jobs = list_jobs(project);
  io::out_line("pipeline jobs=" + std::to_string(jobs.size()) + " project=" + project.id());
  for (const Json& job : jobs) io::out_line("  " + job["job_id"].get<std::string>() + " " + rollup_line(job));
  if (args.flag("json")) {
    Json list = Json::array();
    for (const Json& job : jobs) list.push_back(job);
    io::out_line(json::pretty(Json{{"project_id", project.id()}, {"jobs", list}}));
  }
  return ExitStatus::kOk;
}

void declare_status(args::Parser& command) {
  command.option("--job-id", "specific job id (else list)");
  command.flag("--json", "print status JSON");
}

ExitStatus cmd_retry(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const Json result = retry_pipeline(ctx.project(), args.str("job_id"), args.opt_str("stage"));
  io::out_line("pipeline retry job=" + result["job_id"].get<std::string>() + " " + rollup_line(result));
  if (args.flag("json")) io::out_line(json::pretty(result));
  const std::string status = result["status"];
  // Unlike run, a retry that is still running counts as a failure.
  return status == "completed" || status == "partial" ? ExitStatus::kOk : ExitStatus::kFailure;
}

void declare_retry(args::Parser& command) {
  command.option("--job-id", "pipeline job id").required();
  // Limited to the three stages; leaving it out retries every failed stage.
  command.option("--stage", "retry only this stage (default: all failed stages)")
      .choices({"extract", "structure", "index"});
  command.flag("--json", "print result JSON");
}

// Refusals of the input (not found, invalid) print their text alone; any
// other failure, such as a full disk, is an error.
std::string job_message(const Error& e) {
  if (e.kind() == ErrorKind::kNotFound || e.kind() == ErrorKind::kInvalidValue) return e.what();
  return std::string("error: ") + e.what();
}

// run and retry accept failures of any kind and format them through job_message; match and status
// list only NotFound and InvalidValue, with no message function.
constexpr command::Command kCommands[] = {
    {.name = "run",
     .help = "run or resume a pipeline job",
     .declare = declare_run,
     .run = cmd_run,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = command::kAnyKind, .message = job_message}},
    {.name = "match",
     .help = "K212: RapidFuzz match structure entities \u2192 candidates.json",
     .declare = declare_match,
     .run = cmd_match,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = {ErrorKind::kNotFound, ErrorKind::kInvalidValue}}},
    {.name = "status",
     .help = "show pipeline job status",
     .declare = declare_status,
     .run = cmd_status,
     .needs = command::kProject,
     .failures = {.failed = {ErrorKind::kNotFound, ErrorKind::kInvalidValue}}},
    {.name = "retry",
     .help = "retry failed items on a job",
     .declare = declare_retry,
     .run = cmd_retry,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = command::kAnyKind, .message = job_message}},
};

constexpr command::Group kGroup{"pipeline_cmd", kCommands};
// The family has no run of its own, only the group, so `pipeline` alone exits 2 as the tests show.
constexpr command::Command kFamily{.name = "pipeline",
                                   .help = "document pipeline (extract→structure→index; never writes truth.ged)",
                                   .group = &kGroup};

}  // namespace

// Returns a reference to a constexpr object with static storage, which stays valid for the whole
// program.
const command::Command& pipeline_family() { return kFamily; }

}  // namespace mirn::pipeline
