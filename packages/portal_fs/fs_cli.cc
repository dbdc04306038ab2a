// `portal fs run`: one FamilySearch task into the evidence inbox.
#include "common/io.h"
#include "common/json.h"
#include "portal_fs/budget.h"
#include "portal_fs/cli.h"
#include "portal_fs/fs.h"

namespace mirn::portal {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// An empty --task is caught here with exit status 1 before run_task runs. Errors thrown by
// run_task leave this function and are turned into messages by run_message.
ExitStatus cmd_run(const Context& ctx) {
  const std::string task = ctx.args().str("task");
  if (task.empty()) {
    io::err_line("error: --task is required (path to task.json)");
    return ExitStatus::kFailure;
  }
  // The summary line and the optional JSON below read mode, task_id, packet_id, ark and
  // packet_path from run_task's result object.
  const Json result = run_task(ctx.project(), std::filesystem::path(task), ctx.args().str("mode"));
  io::out_line("fs mode=" + result["mode"].get<std::string>() + " task=" + result["task_id"].get<std::string>() +
               " packet=" + result["packet_id"].get<std::string>() + " ark=" + result["ark"].get<std::string>() +
               " → " + result["packet_path"].get<std::string>());
  if (ctx.args().flag("json")) io::out_line(json::pretty(result));
  return ExitStatus::kOk;
}

void declare_run(args::Parser& command) {
  command.option("--task", "path to playbook task.json (portal must be fs)").required();
  command.option("--mode", "cassette (default, synthetic) or live (stub client; no real HTTP in tests)")
      .choices({"cassette", "live"})
      .default_value("cassette");
  command.flag("--json", "also print machine-readable JSON");
}

// Budget errors get their own prefix. Not-found and invalid-value errors print bare, as in "task
// file not found: …". Every other error gets "error: ".
std::string run_message(const Error& e) {
  if (dynamic_cast<const BudgetExceededError*>(&e) != nullptr)
    return std::string("error: budget exceeded: ") + e.what();
  if (e.kind() == kNotFound || e.kind() == kInvalidValue) return e.what();
  return std::string("error: ") + e.what();
}

// In the tests, budget errors end with status 2 and the failed kinds with status 1.
constexpr command::Command kCommands[] = {
    {.name = "run",
     .help = "run FS task → HUMAN_GATE evidence (never writes truth.ged)",
     .declare = declare_run,
     .run = cmd_run,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = {kNotFound, kInvalidValue, kIo, kMissingKey},
                  .refused = {kRuntime},
                  .message = run_message}},
};

constexpr command::Group kGroup{"fs_cmd", kCommands};
// The "fs" entry only holds the group. The run subcommand lives in kCommands.
constexpr command::Command kFs{
    .name = "fs", .help = "FamilySearch adapter (cassette default; live-stub behind MIRN_FS_LIVE)", .group = &kGroup};

}  // namespace

// Returns a constant-initialized object, so the reference stays valid for the whole program.
const command::Command& fs_portal_command() { return kFs; }

}  // namespace mirn::portal
