// Whatever the text holds, the strip's result holds no full SSN and no codice
// fiscale outside the registry's own tokens, and no stand-in survives: the
// result keeps at most the private-use characters that the input had.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/text.h"
#include "strip/patterns.h"
#include "strip/stripper.h"

namespace {

// Identifiers with digit runs that the later passes would like to rewrite.
const mirn::Json& registry() {
  static const mirn::Json entries = mirn::Json::array(
      {mirn::Json{{"secret_id", "7d3e1f20-9c4b-4a61-8f2e-a3125550199b"}, {"kind", "ssn"}, {"last4", "1234"}},
       mirn::Json{{"secret_id", "00000000-0000-4000-8000-000000000000"}, {"kind", "tin"}, {"last4", "0000"}}});
  return entries;
}

std::size_t private_use(std::string_view utf8) {
  std::size_t n = 0;
  for (const char32_t c : mirn::text::decode(utf8)) n += c >= 0xE000 && c <= 0xF8FF;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the passes.
  const mirn::strip::StripOptions options{.passport = (data[0] & 1) != 0, .extra_pii = (data[0] & 2) != 0};
  const std::string input = mirn::text::sanitize(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const std::string out = mirn::strip::strip_text(input, registry(), options);

  if (private_use(out) > private_use(input)) __builtin_trap();
  // The registry's tokens are the one place digits of a secret identifier may stand.
  std::string rest = out;
  for (const auto& entry : registry()) {
    const std::string token =
        mirn::strip::format_ssn_token(entry["secret_id"].get<std::string>(), entry["last4"].get<std::string>());
    for (auto at = rest.find(token); at != std::string::npos; at = rest.find(token, at))
      rest.replace(at, token.size(), "#");
  }
  if (mirn::strip::SSN_PATTERN().search(rest) || mirn::strip::CODICE_FISCALE_PATTERN().search(rest)) __builtin_trap();
  return 0;
}
