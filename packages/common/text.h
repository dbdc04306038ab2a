// Text operations with their full Unicode meaning, so that a name or a date
// typed in any script is read alike everywhere: white space, line
// boundaries, case folding, decimal digits, printable characters and
// compatibility decomposition.
// Texts are UTF-8 std::strings; invalid bytes read as U+FFFD.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn::text {

// UTF-8 <-> code points. Invalid sequences decode to U+FFFD.
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);
bool is_valid_utf8(std::string_view bytes);
// Where the first invalid sequence starts; nullopt for valid UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);
// "invalid byte 0xff at offset 12": the first invalid sequence of bytes that
// are not UTF-8, for a message that names the file they came from.
std::string describe_invalid_utf8(std::string_view bytes);
// Replaces every invalid sequence with U+FFFD.
std::string sanitize(std::string_view bytes);
// Number of code points.
std::size_t length(std::string_view utf8);
// Number of characters as a reader sees them (extended grapheme clusters):
// "e" + U+0301 and a flag count once.
std::size_t grapheme_count(std::string_view utf8);
// The first max_chars code points.
std::string prefix(std::string_view utf8, std::size_t max_chars);
// Blanks appended up to width code points; a longer text is never cut
// (Python's str.ljust), for the columns of text listings.
std::string ljust(std::string_view utf8, std::size_t width);
// The character that starts at byte i (i < size): its code point (U+FFFD
// for an invalid sequence), its size in bytes and whether it was valid.
struct Char {
  char32_t code_point;
  std::size_t size;
  bool valid;
};
Char char_at(std::string_view utf8, std::size_t i);

// White space as Python's str.isspace (includes U+001C-U+001F and U+0085).
bool is_space(char32_t c);
std::string strip(std::string_view s);
std::string lstrip(std::string_view s);
std::string rstrip(std::string_view s);
// s without the run of c at its end: rstrip_char("https://a//", '/') is "https://a".
std::string_view rstrip_char(std::string_view s, char c);
// The Unicode White_Space property (without Python's U+001C-U+001F).
bool is_white_space(char32_t c);
// Removes White_Space characters at both ends.
std::string trim(std::string_view s);
// Splits on blank runs, dropping empty pieces (Python's str.split()).
std::vector<std::string> split_ws(std::string_view s);
// Splits on the separator, strips each piece and drops the empty ones:
// "fs, antenati,," gives {"fs", "antenati"}.
std::vector<std::string> split_list(std::string_view s, char separator = ',');
// The parts with separator between neighbours (Python's separator.join).
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// The same pieces joined by single blanks (Python's " ".join(s.split())).
std::string collapse_ws(std::string_view s);
// "&", "<", ">", '"' and "'" as HTML character references, for text and
// attribute values alike.
std::string html_escape(std::string_view s);

// Line boundaries: LF, CR, CRLF, VT, FF, U+001C-U+001E, U+0085, U+2028, U+2029.
bool is_line_boundary(char32_t c);
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);
// True when s holds any line-boundary character.
bool has_line_boundary(std::string_view s);
// The first line boundary at or after pos: its offset (npos when none) and
// its size in bytes (2 for CR LF).
struct LineBoundary {
  std::size_t pos;
  std::size_t size;
};
LineBoundary find_line_boundary(std::string_view s, std::size_t pos = 0);

// Full case folding (ß -> ss), full lower and upper case mappings.
std::string casefold(std::string_view s);
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// Unicode decimal digits (category Nd) and their values.
bool is_decimal(char32_t c);
int decimal_value(char32_t c);  // -1 when not a decimal digit
// Only the decimal digits of s, as ASCII "0"-"9".
std::string decimal_digits(std::string_view s);
// Whole number as Python's int(): blanks around, a sign, "_" between digits,
// any decimal digits. nullopt when not a whole number or out of range.
std::optional<long long> parse_int(std::string_view s);

// Python's str.isprintable for one character: not Cc, Cf, Cs, Co, Cn, Zl, Zp,
// nor Zs other than the blank.
bool is_printable(char32_t c);
bool is_alpha(char32_t c);
bool is_alnum(char32_t c);
// The Unicode Dash property: hyphens, dashes and the minus sign.
bool is_dash(char32_t c);
// Characters that show no glyph of their own: combining marks and the
// default-ignorable code points (zero-width spaces and joiners, format
// controls, variation selectors).
bool is_invisible(char32_t c);

// NFKD, then every combining mark removed.
std::string strip_marks(std::string_view s);
std::string nfc(std::string_view s);

}  // namespace mirn::text
