// Pieces shared by every command that takes a secret: the warning for one
// given on the command line and the line that a caller hands over on
// standard input.
#pragma once

#include <optional>
#include <string>

namespace mirn::vault {

// Tells the user that the option leaves the secret readable by other
// programs and names the safer hand-over.
void warn_secret_in_argv(const char* option, const char* stdin_switch, const char* what);
// The same warning naming any safer hand-over: "prefer {instead}".
void warn_secret_on_command_line(const char* option, const char* what, const std::string& instead);

// The next line of standard input without its trailing CR and LF characters.
std::optional<std::string> read_stdin_secret_line();

// True when the variable is set to exactly "1".
bool env_is_one(const char* name);

}  // namespace mirn::vault
