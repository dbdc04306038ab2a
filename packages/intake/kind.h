// What an intake item is, decided from its file name alone.
#pragma once

#include <string>
#include <string_view>

namespace mirn::intake {

// The last extension of a file name with its dot and letter case
// ("scan.JPG" -> ".JPG", "..x" -> ".x"); empty when the name has no dot, or
// its last dot is the first or the last character (".bashrc", "a.").
std::string file_extension(std::string_view name);

// "photo", "doc", "oral" or "text", first matching rule wins; a name that
// begins with "oral" is an interview whatever its text extension says.
std::string classify_kind(std::string_view name);

}  // namespace mirn::intake
