// The Unicode Character Database as Debian's unicode-data ships it, read in
// place: the oracle of the tests of character classes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirn::testing {

constexpr char32_t kUnicodeEnd = 0x110000;

// For each code point, whether it has the property in a file of binary
// properties ("PropList.txt", "White_Space"). Fails the test when the file is
// missing.
std::vector<bool> ucd_property(std::string_view file, std::string_view property);
// For each code point, its two-letter general category from UnicodeData.txt
// ("Cn" where the file lists nothing).
std::vector<std::string> ucd_categories();

}  // namespace mirn::testing
