/*
 * Builds the warning for a secret given as an option and sends it through io::err_line; reads one
 * stdin line for a secret and tests a switch variable.
 */
#include "vault/secret_sources.h"

#include <cstdlib>
#include <string_view>

#include "common/io.h"

namespace mirn::vault {

void warn_secret_on_command_line(const char* option, const char* what, const std::string& instead) {
  io::err_line(std::string("warning: ") + option + " leaves the " + what +
               " in the argument list, where other programs can read it; prefer " + instead);
}

void warn_secret_in_argv(const char* option, const char* stdin_switch, const char* what) {
  warn_secret_on_command_line(option, what, std::string(stdin_switch) + "=1 with the " + what + " on standard input");
}

std::optional<std::string> read_stdin_secret_line() {
  // Any run of trailing CR and LF goes, so "pw\r\n" gives "pw"; a nullopt from io::in_line passes
  // through unchanged.
  std::optional<std::string> line = io::in_line();
  while (line && !line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return line;
}

bool env_is_one(const char* name) {
  const char* v = std::getenv(name);
  // Only the exact text "1" counts: "true", "yes" or "01" give false.
  return v && std::string_view(v) == "1";
}

}  // namespace mirn::vault
