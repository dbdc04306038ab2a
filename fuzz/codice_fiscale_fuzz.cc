// Any text is judged without failing, and the verdicts agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/errors.h"
#include "extract/codice_fiscale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirn::extract;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const CfValidation r = validate_cf(text);
  // validate_cf must agree with each separate check it combines.
  if (r.normalized != normalize_cf(text) || r.format_ok != cf_format_ok(text)) std::abort();
  if (r.ok != cf_check_digit_ok(text) || (r.ok && !r.format_ok)) std::abort();
  // A well-formed code whose 16th character matches the letter computed from its first 15 must be
  // accepted.
  if (r.format_ok && expected_cf_check_letter(r.normalized.substr(0, 15)) == r.normalized[15] && !r.ok) std::abort();
  // Only InvalidValueError is tolerated for unsuitable text; any other exception escapes to the
  // fuzzer.
  try {
    expected_cf_check_letter(text);
  } catch (const mirn::InvalidValueError&) {
  }
  return 0;
}
