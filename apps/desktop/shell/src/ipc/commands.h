// The desktop command table: each command's name, its argument readers and
// where it runs. The shell's registry, the headless driver and the test
// bridge all dispatch through it; each front end words its own errors.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "common/json.h"
#include "ipc/confirm.h"
#include "ipc/context.h"
#include "ipc/expected.h"
#include "ipc/preview.h"

namespace mirn::desktop {

// The state the commands share for the life of the program.
struct Desktop {
  explicit Desktop(Context ctx, PreviewLimits preview_limits = {})
      : context(std::move(ctx)), previews(preview_limits) {}
  Context context;
  ConfirmStore confirm_store;
  PreviewCache previews;
};

enum class Runs {
  kMainThread,  // quick: in arrival order on the dispatching thread
  kWorker,      // blocking: on a worker of its own
};

// Why a call did not reach its command's body.
struct CallError {
  enum class Kind { kUnknownCommand, kMissingArgument, kBadArgument };
  Kind kind;
  std::string command;
  std::string key;      // the argument, when there is one
  std::string message;  // the reader's message for kBadArgument
};

// A call whose arguments have been read: running it gives the command's
// value (null for nothing) or its error text.
using Job = std::function<Expected<Json>()>;

struct Command {
  std::string_view name;
  Runs runs;
  std::function<Expected<Job, CallError>(Desktop&, const Json& args)> prepare;
};

// The command of that exact name, or nullptr.
const Command* find_command(std::string_view name);
std::span<const Command> all_commands();

// Looks the command up and reads its arguments (an object; absent is {}).
Expected<std::pair<const Command*, Job>, CallError> prepare_call(Desktop& desktop, std::string_view name,
                                                                 const Json& args);

// An argument of a command: its key and its reader. Optional arguments read
// an absent or null member as nullopt.
template <class T>
struct Arg {
  std::string_view key;
  std::function<Expected<T>(const Json&)> read;
};

template <class T>
struct OptionalArg {
  std::string_view key;
  std::function<Expected<T>(const Json&)> read;
};

namespace detail {

template <class T>
Expected<T, CallError> read_arg(std::string_view command, const Json& args, const Arg<T>& arg) {
  const auto it = args.find(std::string(arg.key));
  if (it == args.end())
    return unexpected(CallError{CallError::Kind::kMissingArgument, std::string(command), std::string(arg.key), {}});
  auto value = arg.read(*it);
  if (!value)
    return unexpected(
        CallError{CallError::Kind::kBadArgument, std::string(command), std::string(arg.key), value.error()});
  return std::move(*value);
}

template <class T>
Expected<std::optional<T>, CallError> read_arg(std::string_view command, const Json& args, const OptionalArg<T>& arg) {
  const auto it = args.find(std::string(arg.key));
  if (it == args.end() || it->is_null()) return std::optional<T>();
  auto value = arg.read(*it);
  if (!value)
    return unexpected(
        CallError{CallError::Kind::kBadArgument, std::string(command), std::string(arg.key), value.error()});
  return std::optional<T>(std::move(*value));
}

template <class T>
struct ArgValue {
  using type = T;
};
template <class T>
struct ArgValue<OptionalArg<T>> {
  using type = std::optional<T>;
};
template <class T>
struct ArgValue<Arg<T>> {
  using type = T;
};

}  // namespace detail

// A table row for a body that takes the read arguments in order:
//   command("mirn_run", Runs::kWorker, mirn_run, Arg<MirnRequest>{"req", read_request_arg})
template <class... Args>
Command command(std::string_view name, Runs runs,
                Expected<Json> (*body)(Desktop&, typename detail::ArgValue<Args>::type...), Args... args) {
  auto prepare = [name, body, args...](Desktop& desktop, const Json& call_args) -> Expected<Job, CallError> {
    std::optional<CallError> failure;
    auto read_one = [&](const auto& arg) {
      using Value = typename detail::ArgValue<std::decay_t<decltype(arg)>>::type;
      if (failure) return Value{};
      auto value = detail::read_arg(name, call_args, arg);
      if (!value) {
        failure = value.error();
        return Value{};
      }
      return Value(std::move(*value));
    };
    (void)read_one;  // commands without arguments
    // Braced initialisation reads the arguments left to right.
    auto values = std::tuple<typename detail::ArgValue<Args>::type...>{read_one(args)...};
    if (failure) return unexpected(std::move(*failure));
    auto shared = std::make_shared<decltype(values)>(std::move(values));
    Job job = [&desktop, body, shared]() -> Expected<Json> {
      return std::apply([&](auto&... v) { return body(desktop, std::move(v)...); }, *shared);
    };
    return job;
  };
  return Command{name, runs, std::move(prepare)};
}

}  // namespace mirn::desktop
