// The host rule of the research links that the engine and the desktop open:
// plain DNS names only, checked against a list of allowed suffixes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirn::hostname {

// Labels of ASCII letters, digits and "-" joined by single dots, none empty,
// none beginning "xn--" (in any case), the last one beginning with a letter.
// A last label that begins with a digit reads as an IPv4 address
// ("192.0x00A80001"), and browsers decode "xn--" labels to other characters.
bool is_plain(std::string_view host);

// Characters that browsers drop, reject or read as "/" in an address (a
// backslash, white space, control characters): with one, an address can
// open another host than the one checked.
bool has_confusable_char(std::string_view address);

// The host equals an entry or ends with "." and an entry.
bool matches_suffix(std::string_view host, const std::vector<std::string>& entries);

}  // namespace mirn::hostname
