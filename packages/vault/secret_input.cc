#include "vault/secret_input.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "common/io.h"
#include "vault/tty.h"

namespace mirn::vault {
namespace {

bool env_is_one(const char* name) {
  const char* v = std::getenv(name);
  return v && std::string_view(v) == "1";
}

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The next line of standard input without its trailing CR and LF characters.
std::optional<std::string> stdin_line() {
  std::optional<std::string> line = io::in_line();
  while (line && !line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return line;
}

void warn_argv(const char* option, const char* stdin_switch, const char* what) {
  io::err_line(std::string("warning: ") + option + " leaves the " + what +
               " in the argument list, where other programs can read it; prefer " + stdin_switch + "=1 with the " +
               what + " on standard input");
}

}  // namespace

std::string resolve_passphrase(const std::optional<std::string>& explicit_value) {
  if (explicit_value && !explicit_value->empty()) {
    warn_argv("--passphrase", ENV_PASSPHRASE_STDIN, "passphrase");
    return *explicit_value;
  }
  if (env_is_one(ENV_PASSPHRASE_STDIN)) {
    if (auto line = stdin_line()) return std::move(*line);
    throw InputRequired("passphrase required on stdin when MIRN_PASSPHRASE_STDIN=1");
  }
  if (auto value = env_value(ENV_PASSPHRASE)) return std::move(*value);
  if (::isatty(STDIN_FILENO)) {
    if (auto line = read_hidden_line("Passphrase: ")) return std::move(*line);
  }
  throw InputRequired(
      "passphrase required: pass --passphrase, set MIRN_PASSPHRASE, or MIRN_PASSPHRASE_STDIN=1 with stdin");
}

std::string resolve_secret_value(const std::optional<std::string>& explicit_value) {
  if (explicit_value && !explicit_value->empty()) {
    warn_argv("--value", ENV_SECRET_VALUE_STDIN, "secret value");
    return *explicit_value;
  }
  if (env_is_one(ENV_SECRET_VALUE_STDIN)) {
    if (auto line = stdin_line()) return std::move(*line);
    throw InputRequired("secret value required on stdin when MIRN_SECRET_VALUE_STDIN=1");
  }
  if (auto value = env_value(ENV_SECRET_VALUE)) return std::move(*value);
  throw InputRequired(
      "secret value required: pass --value, set MIRN_SECRET_VALUE, or MIRN_SECRET_VALUE_STDIN=1 with stdin");
}

}  // namespace mirn::vault
