// Base64 with the standard alphabet and "=" padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirn::base64 {

std::string encode(std::string_view bytes);

// Lenient reading: characters outside the alphabet (line breaks, blanks,
// stray marks) are skipped and nothing after complete padding is read, but
// the data must still end on a whole group or be padded correctly.
// nullopt when it is not.
std::optional<std::string> decode(std::string_view text);

}  // namespace mirn::base64
