#include "ipc/commands.h"

#include <array>

#include "ipc/record.h"
#include "ipc/spawn.h"
#include "ipc/types.h"

namespace mirn::desktop {
namespace {

Expected<Json> mirn_run(Desktop& desktop, MirnRequest request) {
  try {
    return to_json(run_request(desktop.context, std::move(request), desktop.confirm_store));
  } catch (const std::exception& e) {
    return to_json(fail(ErrorCode::kTaskJoin, std::string("mirn task failed: ") + e.what(), MirnMeta{}));
  }
}

Expected<Json> mirn_issue_confirm_token(Desktop& desktop) {
  return Json(issue_confirm_token(desktop.context, desktop.confirm_store));
}

const std::array<Command, 2>& table() {
  static const std::array<Command, 2> commands = {
      command("mirn_run", Runs::kWorker, mirn_run, Arg<MirnRequest>{"req", read_request}),
      command("mirn_issue_confirm_token", Runs::kMainThread, mirn_issue_confirm_token),
  };
  return commands;
}

}  // namespace

std::span<const Command> all_commands() { return table(); }

const Command* find_command(std::string_view name) {
  for (const Command& c : table()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Expected<std::pair<const Command*, Job>, CallError> prepare_call(Desktop& desktop, std::string_view name,
                                                                 const Json& args) {
  const Command* command = find_command(name);
  if (!command) return unexpected(CallError{CallError::Kind::kUnknownCommand, std::string(name), {}, {}});
  static const Json kNoArgs = Json::object();
  auto job = command->prepare(desktop, args.is_object() ? args : kNoArgs);
  if (!job) return unexpected(job.error());
  return std::pair<const Command*, Job>(command, std::move(*job));
}

}  // namespace mirn::desktop
