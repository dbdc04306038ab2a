// The desktop's four doors to the system opener: a file or folder of the
// vault, a page of an allowlisted research site, a page of the published
// family site and the local preview. Each checks its input first; a refused
// URL or path starts no process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ipc/context.h"
#include "ipc/expected.h"

namespace mirn::desktop {

Expected<void> reveal_path(const Context& ctx, std::string_view path);
Expected<void> open_research_url(const Context& ctx, std::string_view url);
Expected<void> open_https_url(const Context& ctx, std::string_view url);
Expected<void> open_local_url(const Context& ctx, std::string_view url);

// The lower-case host of an https URL, its authority up to the first "/":
// "only https:// URLs allowed, got: …", "invalid https host: …" (empty, or
// holding "@" or ":").
Expected<std::string> https_host(std::string_view url);
// Refuses, as "invalid https host: …", a URL that a browser could read as
// another host than https_host: a backslash, white space or a control
// character anywhere, or an authority that is no plain DNS name.
Expected<void> check_browser_host(std::string_view url);

// The research host allowlist built into the desktop, and its parsed hosts
// (trimmed, lower-cased, empty ones dropped), read once.
std::string_view research_hosts_document();
std::vector<std::string> parse_research_https_hosts_json(std::string_view document);
const std::vector<std::string>& research_https_hosts();

// The hosting provider's domain of published family sites.
std::string_view static_site_domain();

// The script that points a browser tab already showing the local preview
// at `url`, else opens it. `port` holds digits only.
std::string tab_reuse_script(std::string_view url, std::string_view port);

// "file://" and the path with every byte but letters, digits, "-._~/"
// percent-encoded.
std::string file_uri(const Path& path);

// Runs the system opener (xdg-open, found on the context's PATH) on one
// argument: "open failed: exit status: N", "open failed: signal: N", or the
// system's text when it cannot start. An opener still running after the
// context's wait counts as opened.
Expected<void> open_with_system(const Context& ctx, const std::string& target);

}  // namespace mirn::desktop
