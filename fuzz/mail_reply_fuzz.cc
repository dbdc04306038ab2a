// Whatever the mailbox service answers, the reply reader gives an object or
// a mailbox failure, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "mail/mailbox.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  try {
    const mirn::Json reply = mirn::mail::read_reply("https://mail.example.test/api/settings", body);
    if (!reply.is_object()) std::abort();
    (void)mirn::mail::mail_body(reply);
    (void)mirn::mail::extract_otp(mirn::mail::mail_body(reply));
  } catch (const mirn::mail::TempMailError&) {
  }
  return 0;
}
