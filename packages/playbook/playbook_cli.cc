// The `playbook` family: plan research tasks, replay them as cassettes.
#include "common/io.h"
#include "common/json.h"
#include "common/text.h"
#include "playbook/cli.h"
#include "playbook/tasks.h"

namespace mirn::playbook {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// "fs, antenati,," -> {fs, antenati}; an empty value is no list at all.
std::optional<std::vector<std::string>> portal_list(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return text::split_list(value);
}

ExitStatus cmd_plan(const Context& ctx) {
  // The tests show that the planner drops names it does not know, plans every portal when the list
  // holds none it knows, and keeps its own order whatever the list's order.
  const std::vector<Task> tasks = plan_tasks(ctx.project(), portal_list(ctx.args().str("portals")));
  const std::vector<std::filesystem::path> written = write_task_files(ctx.project(), tasks);
  // The status line goes to stderr so that the --json list on stdout stays parseable. The folder
  // comes from the first written file, or reads "(none)" when nothing was written.
  io::err_line("planned " + std::to_string(tasks.size()) + " tasks → " +
               (written.empty() ? std::string("(none)") : written.front().parent_path().string()));
  if (ctx.args().flag("json")) {
    Json list = Json::array();
    for (const Task& task : tasks) list.push_back(task.to_json());
    io::out_line(json::pretty(list));
  }
  return ExitStatus::kOk;
}

void declare_plan(args::Parser& command) {
  command.option("--portals", "comma list: fs,antenati,ancestry,htr (default all)");
  command.flag("--json");
}

ExitStatus cmd_run(const Context& ctx) {
  const std::string mode = ctx.args().str("portals");
  // Only an empty value or a cassette spelling passes. The check runs before plan_tasks reads the
  // project, so a missing project gets the same refusal and status.
  if (!mode.empty() && mode != "cassette" && mode != "cassettes") {
    io::err_line("error: only --portals cassette supported in M5 (live adapters are M6–M9)");
    return ExitStatus::kFailure;
  }
  // For run, --portals selects the mode, so the portal filter comes from --only instead.
  const std::vector<Task> tasks = plan_tasks(ctx.project(), portal_list(ctx.args().str("only")));
  // The planned tasks are passed in explicitly, so run_cassettes does not plan a second time.
  const std::vector<CassetteResult> results = run_cassettes(ctx.project(), tasks);
  io::out_line("cassette run: " + std::to_string(results.size()) + " evidence packets in inbox/evidence/");
  for (const CassetteResult& r : results) {
    io::out_line("  " + r.portal + " " + r.task_id + " → " + r.packet_path.string());
  }
  return ExitStatus::kOk;
}

void declare_run(args::Parser& command) {
  // The default means the mode is empty only when --portals "" is given explicitly.
  command.option("--portals", "must be 'cassette' in M5").default_value("cassette");
  command.option("--only", "optional comma portal filter for cassette subset");
}

// One failure set, shared by both commands below.
constexpr command::Failures kFailures = {.failed = {kNotFound, kInvalidValue, kIo}};

constexpr command::Command kCommands[] = {
    {.name = "plan",
     .help = "emit task.json graph (no portal calls)",
     .declare = declare_plan,
     .run = cmd_plan,
     .needs = command::kProject | command::kWrites,
     .failures = kFailures},
    {.name = "run",
     .help = "run cassette stubs → HUMAN_GATE evidence (never writes truth.ged)",
     .declare = declare_run,
     .run = cmd_run,
     .needs = command::kProject | command::kWrites,
     .failures = kFailures},
};

constexpr command::Group kGroup{"playbook_cmd", kCommands};
constexpr command::Command kFamily{.name = "playbook", .help = "Italian era-ladder task graph (M5)", .group = &kGroup};

}  // namespace

const command::Command& playbook_family() { return kFamily; }

}  // namespace mirn::playbook
