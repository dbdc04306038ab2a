// Reading a line from the user's terminal without echo.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirn::vault {

// Writes the prompt to the terminal, reads one line with echo off and
// restores the terminal (also when the run is interrupted). The line comes
// without its line end; nullopt at the end of input.
std::optional<std::string> read_hidden_line(std::string_view prompt);

}  // namespace mirn::vault
