// Whatever the base, an accepted one is the trimmed input without trailing
// slashes, and without the remote switch its host, as the HTTP client reads
// it, is one of the loopback hosts; a remote one is always https.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assist/summarize.h"
#include "common/http.h"
#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool allow_remote = (data[0] & 1) != 0;
  const std::string base(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string accepted;
  try {
    accepted = mirn::assist::validate_omlx_base(base, allow_remote);
  } catch (const mirn::assist::AssistError&) {
    return 0;
  }
  const std::string trimmed = mirn::text::strip(base);
  if (trimmed.rfind(accepted, 0) != 0 || accepted.empty() || accepted.back() == '/') std::abort();
  const std::optional<mirn::http::UrlParts> parts = mirn::http::parse_url(accepted);
  if (!parts) std::abort();
  const bool loopback = mirn::http::is_exact_loopback(parts->host);
  if (!allow_remote && !loopback) std::abort();
  if (!loopback && parts->scheme != "https") std::abort();
  return 0;
}
