// The registry over the desktop's command table.
#include "ipc/commands.h"
#include "ipc/workers.h"
#include "lib/registry.h"

namespace mirn::desktop::shell {
namespace {

// Maps the command reader's error kinds to refusal kinds. kBadArgument, and any value the switch
// does not list, becomes kBadArgument.
Refusal::Kind refusal_kind(CallError::Kind kind) {
  switch (kind) {
    case CallError::Kind::kUnknownCommand:
      return Refusal::Kind::kUnknownCommand;
    case CallError::Kind::kMissingArgument:
      return Refusal::Kind::kMissingArgument;
    case CallError::Kind::kBadArgument:
      break;
  }
  return Refusal::Kind::kBadArgument;
}

// Takes the context by value, so the process context receives the window's dialog before the
// Desktop is built from it.
Context with_dialog(Context ctx, std::shared_ptr<FileDialog> file_dialog) {
  ctx.file_dialog = std::move(file_dialog);
  return ctx;
}

}  // namespace

CommandTable desktop_commands(std::shared_ptr<FileDialog> file_dialog) {
  // These statics are built on the first call only, so a dialog passed on a later call is ignored.
  // The lambdas below reach them without capturing anything.
  static Desktop desktop(with_dialog(Context::from_process(), std::move(file_dialog)));
  // Never joined: a hung engine must not keep a closed window's process alive.
  static Workers* workers = new Workers();
  return {
      [](std::string_view name, const Json& args) -> std::variant<PreparedCall, Refusal> {
        auto prepared = prepare_call(desktop, name, args);
        if (!prepared) {
          const CallError& e = prepared.error();
          return Refusal{refusal_kind(e.kind), e.command, e.key, e.message};
        }
        auto [command, job] = std::move(*prepared);
        // Only commands marked kMainThread run on the main thread. Every other command goes to the
        // worker starter.
        return PreparedCall{command->runs == Runs::kMainThread, [job = std::move(job)] {
                              // A failed Expected becomes a failed Outcome with a null value and
                              // the error's text.
                              Expected<Json> result = job();
                              return result ? Outcome{true, std::move(*result), {}}
                                            : Outcome{false, nullptr, std::move(result).error()};
                            }};
      },
      [](std::function<void()> job) { workers->start(std::move(job)); },
  };
}

}  // namespace mirn::desktop::shell
