/*
 * Each resolver takes the first usable source and stops there. The order is a non-empty explicit
 * option with a warning, then a stdin line when the stdin switch is set, then a non-empty
 * environment variable, and for the passphrase only, a hidden prompt when stdin is a terminal.
 * Once the stdin switch is on, no later source is tried.
 */
#include "vault/secret_input.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "common/errors.h"
#include "common/io.h"
#include "vault/secret_sources.h"
#include "vault/tty.h"

namespace mirn::vault {
namespace {

// Unset and empty both give nullopt, so MIRN_PASSPHRASE="" falls through to the next source
// instead of yielding an empty secret.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::string resolve_passphrase(const std::optional<std::string>& explicit_value) {
  // An empty option counts as absent and falls through to the later sources.
  if (explicit_value && !explicit_value->empty()) {
    warn_secret_in_argv("--passphrase", ENV_PASSPHRASE_STDIN, "passphrase");
    return *explicit_value;
  }
  if (env_is_one(ENV_PASSPHRASE_STDIN)) {
    if (auto line = read_stdin_secret_line()) return std::move(*line);
    // With the switch on, missing input is an error; the plain variable and the prompt are not
    // consulted.
    throw InputRequiredError("passphrase required on stdin when MIRN_PASSPHRASE_STDIN=1");
  }
  if (auto value = env_value(ENV_PASSPHRASE)) return std::move(*value);
  // Prompting only on a terminal keeps piped runs from blocking; a prompt that meets end of input
  // falls to the error below.
  if (::isatty(STDIN_FILENO)) {
    if (auto line = read_hidden_line("Passphrase: ")) return std::move(*line);
  }
  throw InputRequiredError(
      "passphrase required: pass --passphrase, set MIRN_PASSPHRASE, or MIRN_PASSPHRASE_STDIN=1 with stdin");
}

std::string resolve_secret_value(const std::optional<std::string>& explicit_value) {
  if (explicit_value && !explicit_value->empty()) {
    warn_secret_in_argv("--value", ENV_SECRET_VALUE_STDIN, "secret value");
    return *explicit_value;
  }
  if (env_is_one(ENV_SECRET_VALUE_STDIN)) {
    if (auto line = read_stdin_secret_line()) return std::move(*line);
    throw InputRequiredError("secret value required on stdin when MIRN_SECRET_VALUE_STDIN=1");
  }
  // No terminal prompt here, so without the option, the stdin switch or the variable the value is
  // always an error.
  if (auto value = env_value(ENV_SECRET_VALUE)) return std::move(*value);
  throw InputRequiredError(
      "secret value required: pass --value, set MIRN_SECRET_VALUE, or MIRN_SECRET_VALUE_STDIN=1 with stdin");
}

}  // namespace mirn::vault
