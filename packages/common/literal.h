// Values written "as a literal" in messages: texts in single quotes (double
// quotes when the text holds a single quote and no double quote), backslash
// escapes for the backslash, the quote and non-printable characters; None,
// True, False; lists and objects with the same notation inside.
#pragma once

#include <string>
#include <string_view>

#include "common/json_fwd.h"

namespace mirn {

// A text as a quoted literal: 'abc', "it's", '\ufeff0 HEAD'.
std::string literal(std::string_view utf8);
inline std::string literal(const std::string& utf8) { return literal(std::string_view(utf8)); }
inline std::string literal(const char* utf8) { return literal(std::string_view(utf8)); }
// A text cut to its first max_chars characters, with "…" after them when it
// was longer: one line of a huge file quoted in a message must not make the
// message as large.
std::string shortened(std::string_view utf8, std::size_t max_chars = 1000);
// A line of input as a literal, shortened first: '0 HEAD …'.
inline std::string line_literal(std::string_view utf8) { return literal(shortened(utf8)); }
// Text from outside the engine (a server's reply, a mail) on its way to a
// terminal: cut as shortened() cuts it, then every character that a literal
// escapes for not being printable escaped the same way ("\x1b]0;t\x07"),
// so that it can neither retitle, clear nor recolour the terminal.
// Backslashes and quotes stay as they are. keep_lines leaves line feeds and
// tabs alone, for a body of several lines.
std::string outside_text(std::string_view utf8, bool keep_lines = false, std::size_t max_chars = 1000);
// Any JSON value as a literal: None, True, 5, 5.0, ['a', 'b'], {'k': 'v'}.
std::string literal(const Json& value);
// The plain text form of a value: texts bare, everything else as literal()
// (5 -> "5", 5.0 -> "5.0", true -> "True", null -> "None").
std::string text_form(const Json& value);

}  // namespace mirn
