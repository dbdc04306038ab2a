// Redaction of every text that enters the support pack from outside it:
// identity numbers, signed payloads, vault locations and home folders.
#pragma once

#include <string>
#include <string_view>

namespace mirn::support {

std::string redact(std::string_view text);

}  // namespace mirn::support
