#include "support/redact.h"

#include "common/regex.h"
#include "common/text.h"

namespace mirn::support {

std::string redact(std::string_view input) {
  // Patterns never match text that is not UTF-8, so bad bytes go first.
  std::string out = text::sanitize(input);

  static const Regex kIdNumber(R"(\b\d{3}[-\x{2013}\x{2014}.\s]?\d{2}[-\x{2013}\x{2014}.\s]?\d{4}\b)");
  out = kIdNumber.sub(out, "[REDACTED-ID]");

  static const Regex kSigned(R"(\b(payload|sig)\s*[:=]\s*\S+)", Regex::kIgnoreCase);
  out = kSigned.sub(out, [](const Regex::Match& m) { return std::string(m.group(1)) + "=[REDACTED]"; });

  static const Regex kVault(R"(MirnVault|/projects/[^/]+/vault|\\MirnVault\\)", Regex::kIgnoreCase);
  out = kVault.sub(out, "[VAULT]");

  static const Regex kHome(R"(/(?:Users|home)/[^/\s]+|C:\\Users\\[^\\\s]+)", Regex::kIgnoreCase);
  return kHome.sub(out, "~");
}

}  // namespace mirn::support
