// Checks on every path and project identifier that reaches the desktop from
// the interface, before it meets a file-system call, an engine argument
// vector or a child process.
#pragma once

#include <string>
#include <string_view>

#include "ipc/expected.h"

namespace mirn::desktop {

// A value shown in a message: double quotes, \\ \" \t \r \n \0, and \u{x} for
// characters that are not printable or that extend a grapheme.
std::string quoted_form(std::string_view utf8);

// No empty text, no NUL, no ".." segment between "/" or "\".
Expected<void> reject_path_traversal(std::string_view path);
// must_exist: a regular file (links followed), given back canonical.
Expected<std::string> validate_file_path(std::string_view path, bool must_exist);
// 1 to 64 bytes: a-z or 0-9 first, then a-z, 0-9, "_" or "-".
Expected<void> validate_project_id(std::string_view id);

}  // namespace mirn::desktop
