// Codice fiscale checks: the shape of an Italian tax code and its check
// character, per the published standard. Nothing here makes a code from
// personal data.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace mirn::extract {

struct CfValidation {
  bool ok = false;
  std::string normalized;
  bool format_ok = false;
  bool check_digit_ok = false;
  std::string reason;  // "empty", "bad_format", "bad_check_digit" or "ok"

  // {ok, normalized, format_ok, check_digit_ok, reason}
  Json to_json() const;
};

// White space and ".", "-", "_", "/" deleted, then fully upper-cased; nothing
// is ever added. Invalid UTF-8 reads as U+FFFD.
std::string normalize_cf(std::string_view value);
// Six letters, two digits, a month letter (A B C D E H L M P R S T), two
// digits, a letter, three digits, a letter; ASCII only. Codes with letters in
// the digit places (the standard's substitutions for homonyms) do not pass.
bool cf_format_ok(std::string_view value);
// The check character of a body of 15 characters (normalised first), each a
// digit or a letter A to Z; InvalidValueError otherwise.
char expected_cf_check_letter(std::string_view body);
// The shape passes and the last character is the check character.
bool cf_check_digit_ok(std::string_view value);
CfValidation validate_cf(std::string_view value);

}  // namespace mirn::extract
