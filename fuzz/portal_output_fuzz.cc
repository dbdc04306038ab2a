// An output folder text that the guard accepts names no remote address:
// no scheme, no protocol-relative start, no CDN or storage host first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/errors.h"
#include "common/text.h"
#include "portal_antenati/output_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = mirn::text::sanitize(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    mirn::portal::check_output_text(text);
  } catch (const mirn::portal::RemoteOutputError&) {
    return 0;
  }
  const std::string kept = mirn::text::lower(mirn::text::strip(text));
  if (kept.empty() || kept.starts_with("//")) std::abort();
  const std::size_t sep = kept.find("://");
  if (sep != std::string::npos && sep != 0) std::abort();
  const std::string host = kept.substr(0, kept.find('/'));
  if (host.find('.') != std::string::npos && !host.starts_with(".") &&
      (host.find("cdn.") != std::string::npos || host.ends_with(".amazonaws.com"))) {
    std::abort();
  }
  return 0;
}
