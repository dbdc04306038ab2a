// An address that passes the check has a plain DNS host on the list, and
// nothing a browser would read as another host: no backslash, blank, control
// character, user information or port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "extract/research_hosts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> hosts = {"familysearch.org", "antenati.cultura.gov.it"};
  const std::string address(reinterpret_cast<const char*>(data), size);
  std::string url;
  try {
    url = mirn::extract::validate_research_https_url(address, hosts);
  } catch (const mirn::Error&) {
    return 0;
  }
  const std::string host = mirn::extract::research_url_host(url);
  if (!mirn::extract::research_https_host_allowed(host, hosts)) std::abort();
  for (const char32_t c : mirn::text::decode(url)) {
    if (c == U'\\' || c < 0x20 || mirn::text::is_space(c)) std::abort();
  }
  if (host.find_first_of("@:%[]") != std::string::npos) std::abort();
  return 0;
}
