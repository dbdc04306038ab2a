// Identifiers from secure random bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirn::ids {

// Random UUID version 4, canonical text form (8-4-4-4-12, lower case).
std::string uuid4();
// The same as 32 hexadecimal digits without hyphens.
std::string uuid4_hex();
// prefix + the first n hex digits of a random UUID ("prop_" + 12 digits).
std::string short_id(std::string_view prefix, std::size_t n);

}  // namespace mirn::ids
