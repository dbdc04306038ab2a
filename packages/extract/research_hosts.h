// The research host allowlist: the only sites whose pages the engine opens
// for the user, over https only. The same data file is built into the
// desktop's link opener, which applies the same host rule.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn::extract {

// The host suffixes of data/research_https_hosts.json (or of the given file):
// trimmed, lower-cased, empty entries dropped. Read once per process; a file
// that is missing or not JSON raises IoError or InvalidValueError, and the
// next call tries again.
const std::vector<std::string>& research_https_hosts(const std::optional<std::filesystem::path>& path = std::nullopt);

// A host passes when it equals an entry or ends with "." and an entry;
// empty hosts and hosts holding "@" or ":" never pass.
bool research_https_host_allowed(std::string_view host, const std::vector<std::string>& hosts);
bool research_https_host_allowed(std::string_view host);

// The host of an https address as a browser reads it, lower-cased, checked
// against everything but the allowlist: InvalidValueError "only https://
// URLs allowed, got: ..." or "invalid https host: ..." (user information,
// ports, backslashes, blanks, control characters, "%", non-ASCII, empty
// labels, a last label that does not begin with a letter, "xn--" labels).
std::string research_url_host(std::string_view address);

// The address, trimmed, when its host is on the list; otherwise the failures
// above or "research URL host not allowlisted: <host>".
std::string validate_research_https_url(std::string_view address, const std::vector<std::string>& hosts);
std::string validate_research_https_url(std::string_view address);

}  // namespace mirn::extract
