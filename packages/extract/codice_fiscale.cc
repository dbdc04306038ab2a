/*
 * Validates an Italian tax code in three steps. normalize_cf deletes separators and white space
 * and upper-cases, shape_ok checks the 16-character ASCII pattern, and check_letter sums per-place
 * values of the first 15 characters to derive the 16th. validate_cf runs the steps in order and
 * stops at the first failure, so its reason names the earliest failing stage. cf_format_ok,
 * cf_check_digit_ok and expected_cf_check_letter each normalise their input before checking.
 */
#include "extract/codice_fiscale.h"

#include "common/errors.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::extract {
namespace {

// The standard's values of a character in an odd place (first, third, ...,
// fifteenth), for 0-9 and then A-Z; in an even place a digit counts its
// value and a letter its place in the alphabet from 0.
constexpr int kOddDigit[10] = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21};
constexpr int kOddLetter[26] = {1,  0,  5, 7, 9, 13, 15, 17, 19, 21, 2,  4,  18,
                                20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
// Only these twelve letters count as months; any other letter in the ninth place fails the shape.
bool is_month(char c) {
  switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'H':
    case 'L':
    case 'M':
    case 'P':
    case 'R':
    case 'S':
    case 'T':
      return true;
    default:
      return false;
  }
}

// These are the ASCII characters normalize_cf drops: the four separators, space, tab through
// carriage return, and the control bytes 0x1C to 0x1F.
bool deleted_ascii(char c) {
  return c == '.' || c == '-' || c == '_' || c == '/' || c == ' ' || (c >= '\t' && c <= '\r') ||
         (c >= 0x1C && c <= 0x1F);
}

bool shape_ok(std::string_view n) {
  // Anything but exactly 16 bytes fails first, which keeps every index below in range.
  if (n.size() != 16) return false;
  for (int i = 0; i < 6; ++i) {
    if (!is_letter(n[i])) return false;
  }
  return is_digit(n[6]) && is_digit(n[7]) && is_month(n[8]) && is_digit(n[9]) && is_digit(n[10]) && is_letter(n[11]) &&
         is_digit(n[12]) && is_digit(n[13]) && is_digit(n[14]) && is_letter(n[15]);
}

// Only for a body that passed the shape, so every character is A-Z or 0-9.
char check_letter(std::string_view body) {
  int sum = 0;
  for (std::size_t i = 0; i < 15; ++i) {
    const char c = body[i];
    // Index i counts from 0, so an even i is an odd place of the standard and uses the odd tables,
    // while an odd i adds the plain value.
    if (i % 2 == 0) {
      sum += is_digit(c) ? kOddDigit[c - '0'] : kOddLetter[c - 'A'];
    } else {
      sum += is_digit(c) ? c - '0' : c - 'A';
    }
  }
  // The sum is reduced modulo 26 into A-Z; a sum of 44, for example, leaves 18 and gives 'S'.
  return static_cast<char>('A' + sum % 26);
}

}  // namespace

Json CfValidation::to_json() const {
  return Json{{"ok", ok},
              {"normalized", normalized},
              {"format_ok", format_ok},
              {"check_digit_ok", check_digit_ok},
              {"reason", reason}};
}

std::string normalize_cf(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // The first byte at or above 0x80 abandons the ASCII pass and redoes the whole input from its
    // start, discarding what out already holds.
    if (static_cast<unsigned char>(c) >= 0x80) {
      // Beyond ASCII: Unicode white space and full upper-casing (ß is SS).
      std::u32string kept;
      for (const char32_t cp : text::decode(value)) {
        if (!text::is_space(cp) && cp != '.' && cp != '-' && cp != '_' && cp != '/') kept += cp;
      }
      return text::upper(text::encode(kept));
    }
    if (deleted_ascii(c)) continue;
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

bool cf_format_ok(std::string_view value) { return shape_ok(normalize_cf(value)); }

char expected_cf_check_letter(std::string_view body) {
  const std::string n = normalize_cf(body);
  const std::u32string chars = text::decode(n);
  // Characters are counted after decoding, not bytes, so a body with one two-byte letter has 15
  // characters and fails the character check rather than the length check.
  if (chars.size() != 15) throw InvalidValueError("CF body must be exactly 15 characters");
  for (const char32_t c : chars) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) {
      std::string one;
      text::append_utf8(one, c);
      throw InvalidValueError("invalid CF character: " + literal(one));
    }
  }
  // n is all ASCII by now, so check_letter may index it by byte.
  return check_letter(n);
}

bool cf_check_digit_ok(std::string_view value) {
  const std::string n = normalize_cf(value);
  return shape_ok(n) && n[15] == check_letter(n);
}

CfValidation validate_cf(std::string_view value) {
  CfValidation r;
  r.normalized = normalize_cf(value);
  // An input made only of deleted characters normalises to empty and reports "empty" rather than
  // bad_format.
  if (r.normalized.empty()) {
    r.reason = "empty";
  } else if (!shape_ok(r.normalized)) {
    r.reason = "bad_format";
  } else if (r.normalized[15] != check_letter(r.normalized)) {
    // format_ok is set only once the shape passes, so bad_format leaves all three flags false.
    r.format_ok = true;
    r.reason = "bad_check_digit";
  } else {
    r.ok = r.format_ok = r.check_digit_ok = true;
    r.reason = "ok";
  }
  return r;
}

}  // namespace mirn::extract
