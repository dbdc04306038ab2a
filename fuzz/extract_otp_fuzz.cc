// Whatever a mail holds, the code guessed is 4 to 8 decimal digits that
// stand in the text as a whole word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "mail/mailbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> code = mirn::mail::extract_otp(text);
  if (!code) return 0;
  const std::u32string digits = mirn::text::decode(*code);
  if (digits.size() < 4 || digits.size() > 8) std::abort();
  for (const char32_t c : digits) {
    if (!mirn::text::is_decimal(c)) std::abort();
  }
  if (mirn::text::sanitize(text).find(*code) == std::string::npos) std::abort();
  return 0;
}
