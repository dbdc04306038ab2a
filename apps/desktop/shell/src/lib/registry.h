// The command registry: the one handler between the page and the desktop's
// commands. It decodes a call, words the refusals the page sees, and runs
// each command where it belongs: quick ones at once on the main thread,
// blocking ones on a worker, whose answer returns through the main loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"
#include "lib/shell.h"

namespace mirn::desktop::shell {

// One call whose arguments have been read and checked.
struct PreparedCall {
  bool on_main_thread = true;
  std::function<Outcome()> run;
};

// Why a call never reached its command.
struct Refusal {
  enum class Kind { kUnknownCommand, kMissingArgument, kBadArgument };
  Kind kind;
  std::string command;
  std::string key;
  std::string detail;  // the argument reader's words for kBadArgument
};

// Looks a command up and reads its arguments; the desktop's command table.
using PrepareCall = std::function<std::variant<PreparedCall, Refusal>(std::string_view name, const Json& args)>;
using StartWorker = std::function<void(std::function<void()>)>;

// An answer as the page's bridge script reads it: {"ok", "value"|"error"}.
std::string reply_text(const Outcome& outcome);

// The texts the page sees for a refusal.
std::string refusal_text(const Refusal& refusal);

// Handles one message of the page, {"name": …, "args": {…}}: a message that
// is not such an object is answered with an error and runs nothing.
void handle_call(const PrepareCall& prepare, const StartWorker& start_worker, std::string message, Reply reply);

}  // namespace mirn::desktop::shell

namespace mirn::desktop::shell {

// The desktop's commands as the registry runs them.
struct CommandTable {
  PrepareCall prepare;
  StartWorker start_worker;
};

// The first call sets up the commands' state: the dialog stays for the life
// of the process (none where there is no window).
CommandTable desktop_commands(std::shared_ptr<FileDialog> file_dialog = nullptr);

// The shell's handler of the page's calls, over the desktop's commands.
Dispatch registry_dispatch(std::shared_ptr<FileDialog> file_dialog = nullptr);

}  // namespace mirn::desktop::shell
