#include "support/settings.h"

#include <cstdlib>

#include "common/text.h"

namespace mirn::support {
namespace {

// The variable, trimmed, or the default when it is unset or blank.
std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  std::string trimmed = value ? text::strip(value) : "";
  return trimmed.empty() ? fallback : trimmed;
}

}  // namespace

std::string support_email() { return setting("MIRN_SUPPORT_EMAIL", "support@mirn.example"); }
std::string guide_base() { return setting("MIRN_GUIDE_BASE", "https://mirn.example/guides"); }
std::string support_page() { return setting("MIRN_SUPPORT_PAGE", "https://mirn.example/support"); }

}  // namespace mirn::support
