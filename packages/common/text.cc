/*
 * UTF-8 text helpers: decoding that turns each invalid maximal subpart into one U+FFFD, handling
 * of blanks and line boundaries, character classes, splitting and integer parsing, with case
 * mapping, normalization and grapheme counting handed to ICU. Every decoding step goes through
 * unit_at, which yields a code point, its byte size and whether it was valid. Invalid bytes are
 * therefore never rejected; each invalid unit is counted and decoded as one replacement character.
 * ICU sees UTF-16 copies: to_utf16 converts in, call_icu sizes the output, and to_utf8 or
 * to_utf8_if convert back. Pure ASCII input skips ICU in the case and normalization functions.
 */
#include "common/text.h"

#include <cstdint>
#include <cstring>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace mirn::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Trail bytes have the form 10xxxxxx, 0x80 to 0xBF.
bool is_trail_byte(unsigned char b) { return (b & 0xC0) == 0x80; }

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// One decoded unit: a code point, or an invalid maximal subpart (the bytes
// Python's "replace" handler turns into one U+FFFD).
struct Unit {
  char32_t code_point;
  std::size_t size;
  bool valid;
};

// An invalid unit carries the replacement character and covers size bytes, which is at least one,
// so every decoding loop always advances.
Unit invalid_unit(std::size_t size) { return {kReplacement, size, false}; }

// What a lead byte announces: the number of trail bytes, the bits it carries
// and the range allowed for the first trail byte (which rules out overlongs,
// surrogates and values past U+10FFFF).
struct Lead {
  std::size_t trail_count;
  char32_t bits;
  unsigned char first_low;
  unsigned char first_high;
};

// For example, E0 needs its first trail byte in A0..BF, because E0 80..9F would encode values
// below U+0800. ED caps it at 9F to exclude the surrogates D800..DFFF, and F4 caps it at 8F to
// stay at or below U+10FFFF. C0, C1, F5..FF and bare trail bytes return nullopt.
std::optional<Lead> read_lead(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return Lead{1, b & 0x1Fu, 0x80, 0xBF};
  if (b == 0xE0) return Lead{2, 0x0, 0xA0, 0xBF};
  if (b == 0xED) return Lead{2, 0xD, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return Lead{2, b & 0x0Fu, 0x80, 0xBF};
  if (b == 0xF0) return Lead{3, 0x0, 0x90, 0xBF};
  if (b == 0xF4) return Lead{3, 0x4, 0x80, 0x8F};
  if (b >= 0xF1 && b <= 0xF3) return Lead{3, b & 0x07u, 0x80, 0xBF};
  return std::nullopt;
}

// A broken sequence is invalid over the bytes before the bad one, lead included. For example, E2
// 82 41 yields a 2-byte invalid unit, and 41 is then decoded on its own. Only the first trail byte
// uses the narrowed range; later ones accept 80..BF.
Unit read_multibyte(std::string_view s, std::size_t i) {
  const std::optional<Lead> lead = read_lead(byte_at(s, i));
  if (!lead) return invalid_unit(1);
  char32_t code_point = lead->bits;
  unsigned char low = lead->first_low;
  unsigned char high = lead->first_high;
  for (std::size_t n = 1; n <= lead->trail_count; ++n) {
    // A sequence cut off by the end of s is invalid over the n bytes present.
    if (i + n >= s.size()) return invalid_unit(n);
    const unsigned char trail = byte_at(s, i + n);
    if (trail < low || trail > high) return invalid_unit(n);
    // For example, E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    code_point = (code_point << 6) | (trail & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return {code_point, lead->trail_count + 1, true};
}

// Precondition: i < s.size().
inline Unit unit_at(std::string_view s, std::size_t i) {
  const unsigned char b = byte_at(s, i);
  return b < 0x80 ? Unit{b, 1, true} : read_multibyte(s, i);
}

// Invalid units are tested as U+FFFD, which no predicate here accepts as a space, so an invalid
// unit stops a skip over blanks.
template <class Pred>
std::size_t skip_while(std::string_view s, std::size_t i, Pred pred) {
  while (i < s.size()) {
    const Unit unit = unit_at(s, i);
    if (!pred(unit.code_point)) break;
    i += unit.size;
  }
  return i;
}

std::size_t skip_blanks(std::string_view s, std::size_t i) { return skip_while(s, i, is_space); }

// Size of the blank that ends s, 0 when s does not end with one. Only a
// valid sequence can be blank, and its lead byte is at most 3 bytes back.
std::size_t trailing_blank_size(std::string_view s) {
  if (s.empty()) return 0;
  const unsigned char last = byte_at(s, s.size() - 1);
  if (last < 0x80) return is_space(last) ? 1 : 0;
  // Steps back over at most three trail bytes to the probable lead, then decodes forward. The unit
  // counts only if it is valid and ends exactly at the end of s, so a stray trail byte or a
  // cut-off sequence is never blank. For example, a text ending in E3 80 80 (U+3000) gives 3.
  std::size_t start = s.size() - 1;
  while (start > 0 && s.size() - start < 4 && is_trail_byte(byte_at(s, start))) --start;
  const Unit unit = unit_at(s, start);
  const bool ends_here = unit.valid && start + unit.size == s.size();
  return ends_here && is_space(unit.code_point) ? unit.size : 0;
}

std::string_view lstrip_view(std::string_view s) { return s.substr(skip_blanks(s, 0)); }

// Removes one trailing blank at a time until the last character is not one.
std::string_view rstrip_view(std::string_view s) {
  while (const std::size_t n = trailing_blank_size(s)) s.remove_suffix(n);
  return s;
}

// Bytes that can start a line boundary: the ASCII ones, and C2 and E2 which
// lead U+0085, U+2028 and U+2029. Neither is ever a trail byte, so matching
// bytes agrees with decoding.
constexpr std::array<bool, 256> kBoundaryLeads = [] {
  std::array<bool, 256> leads{};
  for (const unsigned char b : {'\n', '\v', '\f', '\r', '\x1c', '\x1d', '\x1e', '\xc2', '\xe2'}) leads[b] = true;
  return leads;
}();

// Size of the line boundary starting at s[i], 0 when none does.
std::size_t boundary_size_at(std::string_view s, std::size_t i) {
  const auto next_is = [&](std::size_t k, unsigned char b) { return i + k < s.size() && byte_at(s, i + k) == b; };
  switch (byte_at(s, i)) {
    case '\n':
    case '\v':
    case '\f':
    case 0x1C:
    case 0x1D:
    case 0x1E:
      return 1;
    // CR LF counts as one two-byte boundary; a lone CR counts as one byte.
    case '\r':
      return next_is(1, '\n') ? 2 : 1;
    case 0xC2:  // U+0085
      return next_is(1, 0x85) ? 2 : 0;
    case 0xE2:  // U+2028, U+2029
      return next_is(1, 0x80) && (next_is(2, 0xA8) || next_is(2, 0xA9)) ? 3 : 0;
    default:
      return 0;
  }
}

struct Boundary {
  std::size_t pos;
  std::size_t size;
};

// The first line boundary at or after from; pos is npos when there is none.
Boundary find_boundary(std::string_view s, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (std::size_t i = from; i < s.size(); ++i) {
    // Eight bytes at a time while each is printable ASCII (0x20 to 0x7F),
    // where no boundary can start: most of a large text is passed over so.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, sizeof word);
      // The word is flagged when any byte is below 0x20 (the subtraction borrows into that byte's
      // high bit, and ~word keeps the bit only where it was clear) or has its high bit set. A
      // false alarm only drops to the byte-by-byte check below, so the result is the same.
      if ((((word - kOnes * 0x20) & ~word) | word) & kHigh) break;
      i += 8;
    }
    if (i >= s.size()) break;
    // The for loop's ++i then moves past this one byte.
    if (!kBoundaryLeads[byte_at(s, i)]) continue;
    if (const std::size_t size = boundary_size_at(s, i)) return {i, size};
  }
  return {std::string_view::npos, 0};
}

// For example, U+1F600 minus 0x10000 is 0xF600, which becomes the pair D83D DE00.
void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// Invalid units become U+FFFD, so the UTF-16 copy given to ICU is always well formed.
std::u16string to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Unit unit = unit_at(s, i);
    append_utf16(out, unit.code_point);
    i += unit.size;
  }
  return out;
}

template <class Keep>
std::string to_utf8_if(std::u16string_view s, Keep keep) {
  std::string out;
  out.reserve(s.size());
  const auto size = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < size;) {
    UChar32 c;
    // U16_NEXT combines a surrogate pair and advances i by one or two. A lone surrogate comes out
    // as itself, and append_utf8 writes it as U+FFFD.
    U16_NEXT(s.data(), i, size, c);
    if (keep(static_cast<char32_t>(c))) append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

std::string to_utf8(std::u16string_view s) {
  return to_utf8_if(s, [](char32_t) { return true; });
}

// Runs an ICU string function fn(dest, capacity, status) -> length, growing
// the buffer once when ICU asks for more.
template <class Fn>
std::u16string call_icu(std::size_t capacity_hint, Fn fn) {
  // The first call may report U_BUFFER_OVERFLOW_ERROR together with the length it needs; the
  // buffer is resized to that length and the call is made once more. Any other failure, or a
  // failure on the second call, throws runtime_error. The last resize trims the unused room.
  std::u16string out(capacity_hint, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = fn(out.data(), static_cast<int32_t>(out.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = fn(out.data(), static_cast<int32_t>(out.size()), &status);
  }
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Case mappings can grow a text; three times covers nearly all in one call.
template <class Fn>
std::string map_case(std::string_view s, Fn fn) {
  // For example, a text of 4 UTF-16 units gets 13 units of room on the first try.
  const std::u16string source = to_utf16(s);
  const auto source_size = static_cast<int32_t>(source.size());
  return to_utf8(call_icu(source.size() * 3 + 1, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return fn(dest, capacity, source.data(), source_size, status);
  }));
}

template <class AsciiFn>
std::string map_ascii(std::string_view s, AsciiFn fn) {
  std::string out(s);
  for (char& c : out) c = fn(c);
  return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Twice the source plus one is the first guess; call_icu grows the buffer when decomposition needs
// more.
std::u16string normalize(const UNormalizer2* normalizer, std::string_view s) {
  const std::u16string source = to_utf16(s);
  const auto source_size = static_cast<int32_t>(source.size());
  return call_icu(source.size() * 2 + 1, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return unorm2_normalize(normalizer, source.data(), source_size, dest, capacity, status);
  });
}

const UNormalizer2* normalizer(const UNormalizer2* (*get)(UErrorCode*)) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* instance = get(&status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
  return instance;
}

// Values past U+10FFFF are treated as unassigned instead of being passed to ICU.
uint32_t category_mask(char32_t c) { return c > kMaxCodePoint ? U_GC_CN_MASK : U_GET_GC_MASK(static_cast<UChar32>(c)); }

bool is_mark(char32_t c) { return (category_mask(c) & U_GC_M_MASK) != 0; }

// Negates without overflow: for LLONG_MAX + 1 it computes -LLONG_MAX - 1, which is LLONG_MIN and
// does not fit a plain cast before negation.
long long negated(unsigned long long magnitude) {
  return magnitude == 0 ? 0 : -static_cast<long long>(magnitude - 1) - 1;
}

}  // namespace

// Never fails: each invalid unit becomes one U+FFFD, so the result has at most as many code points
// as the input has bytes.
std::u32string decode(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Unit unit = unit_at(utf8, i);
    out.push_back(unit.code_point);
    i += unit.size;
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

// Writes 1 to 4 bytes depending on the code point's range; for example, U+00E9 gives C3 A9.
void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values past U+10FFFF have no UTF-8 form.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > kMaxCodePoint) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// When a word holds a non-ASCII byte, a single byte or unit is stepped over, and the eight-byte
// test is then tried again from there.
bool is_valid_utf8(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    // Runs of ASCII, eight bytes at a time: most of a tree or a page.
    std::uint64_t word;
    while (i + 8 <= n && (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080ULL) == 0)) i += 8;
    if (i == n) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Unit unit = unit_at(bytes, i);
    if (!unit.valid) return false;
    i += unit.size;
  }
  return true;
}

// The offset of the first byte of the first invalid unit.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Unit unit = unit_at(bytes, i);
    if (!unit.valid) return i;
    i += unit.size;
  }
  return std::nullopt;
}

// On valid input the offset is the size and the byte shown is 0x00; for a valid 5-byte text that
// gives "invalid byte 0x00 at offset 5".
std::string describe_invalid_utf8(std::string_view bytes) {
  const std::size_t offset = first_invalid_utf8(bytes).value_or(bytes.size());
  char byte[8];
  // Eight bytes hold "0x", two hex digits and the terminator.
  std::snprintf(byte, sizeof byte, "0x%02x", offset < bytes.size() ? static_cast<unsigned char>(bytes[offset]) : 0u);
  return "invalid byte " + std::string(byte) + " at offset " + std::to_string(offset);
}

// Valid text is copied unchanged; otherwise a decode and encode round trip turns each invalid unit
// into one U+FFFD.
std::string sanitize(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return encode(decode(bytes));
}

// Precondition: i < utf8.size(). A trail byte at i decodes as a one-byte invalid unit.
Char char_at(std::string_view utf8, std::size_t i) {
  const Unit unit = unit_at(utf8, i);
  return {unit.code_point, unit.size, unit.valid};
}

// Counts decoded units, so each invalid unit counts as one character.
std::size_t length(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++count) i += unit_at(utf8, i).size;
  return count;
}

// Cuts only between units, so a multibyte character is never split; max_chars 0 gives an empty
// string.
std::string prefix(std::string_view utf8, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t count = 0; count < max_chars && i < utf8.size(); ++count) {
    i += unit_at(utf8, i).size;
  }
  return std::string(utf8.substr(0, i));
}

// Pads with spaces up to width characters as counted by length(), not bytes; a longer text is
// returned unchanged.
std::string ljust(std::string_view utf8, std::size_t width) {
  std::string out(utf8);
  const std::size_t chars = length(utf8);
  if (chars < width) out.append(width - chars, ' ');
  return out;
}

// The ASCII part covers tab through carriage return, the separators 0x1C to 0x1F, and space. Above
// ASCII, it accepts the listed Unicode spaces and line and paragraph separators plus the range
// U+2000..U+200A; U+200B is not accepted.
bool is_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  switch (c) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Both strips work on views; only the final result is copied.
std::string strip(std::string_view s) { return std::string(rstrip_view(lstrip_view(s))); }

// The same as is_space without the four separators 0x1C..0x1F, so trim keeps them at the ends
// while strip removes them.
bool is_white_space(char32_t c) { return c != 0x1C && c != 0x1D && c != 0x1E && c != 0x1F && is_space(c); }

// The right end uses the same step-back-and-decode as trailing_blank_size, bounded by begin so the
// two ends never cross. An invalid or misaligned last unit stops the trim.
std::string trim(std::string_view s) {
  std::size_t begin = skip_while(s, 0, is_white_space);
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_trail_byte(byte_at(s, start))) --start;
    const Unit unit = unit_at(s, start);
    if (!unit.valid || start + unit.size != end || !is_white_space(unit.code_point)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}
std::string lstrip(std::string_view s) { return std::string(lstrip_view(s)); }
std::string rstrip(std::string_view s) { return std::string(rstrip_view(s)); }

// Removes every trailing byte equal to c and returns a view into s; nothing is copied.
std::string_view rstrip_char(std::string_view s, char c) {
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Splits on runs of is_space characters; blanks at either end produce no empty pieces, so an
// all-blank text gives none.
std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> pieces;
  for (std::size_t i = skip_blanks(s, 0); i < s.size(); i = skip_blanks(s, i)) {
    const std::size_t start = i;
    i = skip_while(s, i, [](char32_t c) { return !is_space(c); });
    pieces.emplace_back(s.substr(start, i - start));
  }
  return pieces;
}

// Each piece is stripped and empty pieces are dropped, so "a, ,b," gives "a" and "b". The loop
// runs while start <= size so that the text after the last separator is visited once.
std::vector<std::string> split_list(std::string_view s, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= s.size()) {
    const std::size_t end = std::min(s.find(separator, start), s.size());
    std::string piece = strip(s.substr(start, end - start));
    if (!piece.empty()) pieces.push_back(std::move(piece));
    start = end + 1;
  }
  return pieces;
}

// Each run of blanks becomes one space and the ends are trimmed.
std::string collapse_ws(std::string_view s) { return join(split_ws(s), " "); }

// Escapes the five characters that carry meaning in HTML text and attributes; all other bytes,
// UTF-8 included, pass through unchanged.
std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The decoded form of the set that boundary_size_at matches: the same ten code points, one at a
// time, with CR LF joined only in the byte scan.
bool is_line_boundary(char32_t c) {
  switch (c) {
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// CR LF counts as one boundary, a final boundary makes no empty last line, and an empty text gives
// no lines. For example, "a\r\nb\n" gives "a" and "b", or "a\r\n" and "b\n" with keepends.
std::vector<std::string> splitlines(std::string_view s, bool keepends) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (Boundary b = find_boundary(s, 0); b.pos != std::string_view::npos; b = find_boundary(s, start)) {
    const std::size_t end = keepends ? b.pos + b.size : b.pos;
    lines.emplace_back(s.substr(start, end - start));
    start = b.pos + b.size;
  }
  if (start < s.size()) lines.emplace_back(s.substr(start));
  return lines;
}

bool has_line_boundary(std::string_view s) { return find_boundary(s, 0).pos != std::string_view::npos; }

LineBoundary find_line_boundary(std::string_view s, std::size_t pos) {
  const Boundary boundary = find_boundary(s, pos);
  return {boundary.pos, boundary.size};
}

// ASCII text is lowered byte by byte. Other text gets ICU's default case folding, which can
// lengthen it: ß becomes ss.
std::string casefold(std::string_view s) {
  if (is_ascii(s)) return map_ascii(s, ascii_lower);
  return map_case(s, [](UChar* dest, int32_t capacity, const UChar* src, int32_t size, UErrorCode* status) {
    return u_strFoldCase(dest, capacity, src, size, U_FOLD_CASE_DEFAULT, status);
  });
}

std::string lower(std::string_view s) {
  if (is_ascii(s)) return map_ascii(s, ascii_lower);
  return map_case(s, [](UChar* dest, int32_t capacity, const UChar* src, int32_t size, UErrorCode* status) {
    // The empty locale selects ICU's root case rules.
    return u_strToLower(dest, capacity, src, size, "", status);
  });
}

std::string upper(std::string_view s) {
  if (is_ascii(s)) return map_ascii(s, ascii_upper);
  return map_case(s, [](UChar* dest, int32_t capacity, const UChar* src, int32_t size, UErrorCode* status) {
    return u_strToUpper(dest, capacity, src, size, "", status);
  });
}

// Beyond ASCII, any character of general category Nd counts.
bool is_decimal(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return (category_mask(c) & U_GC_ND_MASK) != 0;
}

// Returns 0..9, or -1 for anything that is not a decimal digit, so callers can test value >= 0.
int decimal_value(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9' ? static_cast<int>(c - '0') : -1;
  return is_decimal(c) ? u_charDigitValue(static_cast<UChar32>(c)) : -1;
}

// Keeps only the digits of any script, each written as its ASCII form; every other unit is
// dropped.
std::string decimal_digits(std::string_view s) {
  std::string digits;
  for (std::size_t i = 0; i < s.size();) {
    const Unit unit = unit_at(s, i);
    const int value = decimal_value(unit.code_point);
    if (value >= 0) digits.push_back(static_cast<char>('0' + value));
    i += unit.size;
  }
  return digits;
}

// After blanks are stripped, accepts an optional sign and decimal digits of any script, with
// single underscores allowed only between digits. For example, " -1_000 " gives -1000, while
// "1__0" and "_1" give nullopt.
std::optional<long long> parse_int(std::string_view s) {
  const std::u32string chars = decode(rstrip_view(lstrip_view(s)));
  std::size_t i = 0;
  const bool negative = !chars.empty() && chars[0] == '-';
  if (!chars.empty() && (chars[0] == '-' || chars[0] == '+')) ++i;
  // The negative limit is one larger, so "-9223372036854775808" parses to LLONG_MIN while the same
  // digits without the sign are rejected.
  const unsigned long long limit =
      negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : static_cast<unsigned long long>(LLONG_MAX);
  unsigned long long magnitude = 0;
  bool after_digit = false;
  for (; i < chars.size(); ++i) {
    if (chars[i] == '_') {
      if (!after_digit) return std::nullopt;
      after_digit = false;
      continue;
    }
    const int digit = decimal_value(chars[i]);
    if (digit < 0) return std::nullopt;
    const auto d = static_cast<unsigned long long>(digit);
    // Checks that magnitude * 10 + d stays within limit before computing it, so the unsigned
    // arithmetic never wraps.
    if (magnitude > (limit - d) / 10) return std::nullopt;
    magnitude = magnitude * 10 + d;
    after_digit = true;
  }
  // Also rejects an empty text, a bare sign and a final "_".
  if (!after_digit) return std::nullopt;
  return negative ? negated(magnitude) : static_cast<long long>(magnitude);
}

// Beyond ASCII, every character counts as printable except controls, formats, surrogates, private
// use, unassigned code points and separators.
bool is_printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  constexpr uint32_t kNotPrintable = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK |
                                     U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
  return (category_mask(c) & kNotPrintable) == 0;
}

bool is_alpha(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return (category_mask(c) & U_GC_L_MASK) != 0;
}

bool is_alnum(char32_t c) {
  if (c < 0x80) return is_alpha(c) || is_decimal(c);
  // Python: alpha, decimal, digit or numeric; the last three are exactly the
  // characters with a numeric type.
  return is_alpha(c) ||
         (c <= kMaxCodePoint && u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

bool is_dash(char32_t c) {
  if (c < 0x80) return c == '-';
  return c <= kMaxCodePoint && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DASH);
}

// Combining marks and default-ignorable code points such as the zero-width joiner; ASCII
// characters and values past U+10FFFF are never invisible.
bool is_invisible(char32_t c) {
  if (c < 0x80) return false;
  if (c > kMaxCodePoint) return false;
  return is_mark(c) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Decomposes with NFKD and drops every mark, so é becomes e; compatibility forms are folded as
// well, so the ligature ﬁ becomes fi. The normalizer is fetched once and kept.
std::string strip_marks(std::string_view s) {
  if (is_ascii(s)) return std::string(s);
  static const UNormalizer2* const nfkd = normalizer(unorm2_getNFKDInstance);
  return to_utf8_if(normalize(nfkd, s), [](char32_t c) { return !is_mark(c); });
}

// Counts extended grapheme clusters with ICU's character break iterator on a UTF-16 copy. Each
// boundary after the first closes one cluster, so an empty text counts 0 and e followed by a
// combining acute counts 1.
std::size_t grapheme_count(std::string_view s) {
  const std::u16string units = to_utf16(s);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
      ubrk_open(UBRK_CHARACTER, "", units.data(), static_cast<int32_t>(units.size()), &status), ubrk_close);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
  std::size_t count = 0;
  ubrk_first(breaks.get());
  while (ubrk_next(breaks.get()) != UBRK_DONE) ++count;
  return count;
}

// NFC through ICU's normalizer, fetched once and kept; ASCII text is already in NFC and is copied
// unchanged.
std::string nfc(std::string_view s) {
  if (is_ascii(s)) return std::string(s);
  static const UNormalizer2* const instance = normalizer(unorm2_getNFCInstance);
  return to_utf8(normalize(instance, s));
}

}  // namespace mirn::text
