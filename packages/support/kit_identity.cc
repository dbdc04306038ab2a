#include "support/kit_identity.h"

#include "common/paths.h"
#include "common/text.h"

namespace mirn::support {
namespace {

std::string without_leading_zeros(const std::string& digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

}  // namespace

KitIdentity kit_identity(fs::Env& env) {
  for (const paths::Path& candidate : paths::app_version_candidates()) {
    // Unreadable (or no regular file at all): the next candidate decides.
    const std::optional<std::string> source = env.read_regular_file(candidate, fs::kSmallFileBytes);
    if (!source) continue;
    KitIdentity id = parse_kit_identity(text::sanitize(*source));
    id.from_checkout = true;
    return id;
  }
  return KitIdentity{};
}

KitIdentity parse_kit_identity(std::string_view source) {
  KitIdentity id;
  for (const std::string& line : text::splitlines(source)) {
    if (line.find("APP_VERSION") != std::string::npos) {
      if (const auto open = line.find('"'); open != std::string::npos) {
        const auto close = line.find('"', open + 1);
        id.version = line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
      }
    }
    if (line.find("APP_BUILD") != std::string::npos) {
      if (const auto eq = line.find('='); eq != std::string::npos) {
        const std::string digits = text::decimal_digits(line.substr(eq + 1));
        if (!digits.empty()) id.build = without_leading_zeros(digits);
      }
    }
  }
  return id;
}

}  // namespace mirn::support
