// The command table: the 44 engine operations the desktop may run, each
// turned from a request into the exact argument vector for the engine, with
// the secrets kept for its standard input. Anything else is refused before
// an engine starts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "ipc/expected.h"
#include "ipc/types.h"

namespace mirn::desktop {

struct BuiltArgv {
  std::vector<std::string> argv;
  std::vector<std::string> redact;  // further values to mask in the reply
  std::optional<std::string> passphrase;
  std::optional<std::string> secret_value;
};

// The argument vector, or the refusal text (sorted into a code by its words).
Expected<BuiltArgv> build_argv(const MirnRequest& request);

// Whether the request needs a confirm token.
bool confirm_required(std::string_view cmd, const Json& args);

enum class Gate {
  kNever,
  kAlways,
  kWhenLive,      // args.mode is "live"
  kUnlessDryRun,  // args.dryRun is not true
  kWhenApply,     // args.apply is true
};

class Rule;
struct CommandRule {
  std::string_view id;
  Gate gate;
  void (*build)(Rule&);
};

// All 44 rows, in table order.
std::span<const CommandRule> command_rules();

// Readers of a request's args: a value of the wrong type counts as absent,
// a switch is on only for JSON true.
std::optional<std::string> arg_str(const Json& args, std::string_view key);
bool arg_bool(const Json& args, std::string_view key);
Expected<std::string> project_id_from(const MirnRequest& request);
Expected<std::vector<std::string>> paths_from_args(const Json& args);
Expected<void> validate_id_token(std::string_view value, std::string_view name);
Expected<void> validate_sha256_hex(std::string_view value);

inline constexpr char kDemoProjectId[] = "rossi-ui";

// What a rule appends, in order: options as they come, then the end-of-options
// marker and every value the engine reads as a positional one, so that no
// request value can be taken for an option. A refusal ends the build.
class Rule {
 public:
  explicit Rule(const MirnRequest& request) : request_(request) {}

  const Json& args() const { return request_.args; }
  const MirnRequest& request() const { return request_; }

  // Throws the refusal; build_argv turns it into the error text.
  [[noreturn]] void refuse(std::string message) const;
  template <class T>
  T checked(Expected<T> value) const {
    if (!value) refuse(value.error());
    return std::move(*value);
  }
  void check(const Expected<void>& ok) const {
    if (!ok) refuse(ok.error());
  }

  Rule& words(std::initializer_list<std::string_view> words);
  // "--project <PID>", the identifier required.
  Rule& project();
  // "--project <PID>" when the request names a valid project; nothing otherwise.
  Rule& optional_project();
  Rule& option(std::string_view name, std::string value);
  Rule& flag(std::string_view name, bool on = true);
  Rule& positional(std::string value);

  // The first key that holds a string.
  std::optional<std::string> str(std::initializer_list<std::string_view> keys) const;
  std::string required_str(std::initializer_list<std::string_view> keys, std::string_view missing) const;
  bool on(std::string_view key) const { return arg_bool(args(), key); }

  // Only the commands that need the passphrase hand it to the engine; every
  // other one starts with an empty standard input.
  void keep_passphrase() { keeps_passphrase_ = true; }
  void redact(std::string value) { built_.redact.push_back(std::move(value)); }
  void secret_value(std::string value) { built_.secret_value = std::move(value); }
  BuiltArgv& built() { return built_; }

  BuiltArgv finish() &&;

 private:
  const MirnRequest& request_;
  BuiltArgv built_;
  std::vector<std::string> positionals_;
  bool keeps_passphrase_ = false;
};

}  // namespace mirn::desktop
