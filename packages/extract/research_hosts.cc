/*
 * Decides which https addresses the engine may open. research_url_host pulls out and vets the
 * host, research_https_host_allowed matches it against host suffixes, and
 * validate_research_https_url chains the two and returns the trimmed address. Suffix lists are
 * read from JSON files and kept per path in a process-wide map, so each file is parsed once after
 * a successful read.
 */
#include "extract/research_hosts.h"

#include <map>

#include "common/errors.h"
#include "common/fs.h"
#include "common/hostname.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/text.h"

namespace mirn::extract {
namespace {

constexpr std::string_view kScheme = "https://";

std::filesystem::path shipped_list() {
  const auto path = paths::package_data("extract", "data/research_https_hosts.json");
  // Raised on each call without a path while the data file cannot be found; nothing is cached in
  // that case.
  if (!path) throw IoError("research host allowlist not found: extract/data/research_https_hosts.json");
  return *path;
}

std::vector<std::string> read_hosts(const std::filesystem::path& path) {
  const Json doc = json::read_file(fs::Env::posix(), path);
  std::vector<std::string> hosts;
  const Json& list = json::member(doc, "hosts");
  if (!list.is_array()) return hosts;  // missing or null: nothing passes
  for (const Json& entry : list) {
    // Entries need not be strings: the tests expect the number 5 to become "5".
    std::string host = text::lower(text::strip(text_form(entry)));
    if (!host.empty()) hosts.push_back(std::move(host));
  }
  return hosts;
}

}  // namespace

const std::vector<std::string>& research_https_hosts(const std::optional<std::filesystem::path>& path) {
  static std::map<std::filesystem::path, std::vector<std::string>> loaded;
  const std::filesystem::path file = path ? *path : shipped_list();
  auto it = loaded.find(file);
  // read_hosts runs before emplace, so a throw leaves the map unchanged and the next call reads
  // the file again. References returned earlier stay valid, because std::map does not move its
  // elements on insert.
  if (it == loaded.end()) it = loaded.emplace(file, read_hosts(file)).first;
  return it->second;
}

bool research_https_host_allowed(std::string_view host, const std::vector<std::string>& hosts) {
  const std::string h = text::lower(text::strip(host));
  if (h.empty() || h.find_first_of("@:") != std::string::npos) return false;
  return hostname::matches_suffix(h, hosts);
}

bool research_https_host_allowed(std::string_view host) {
  return research_https_host_allowed(host, research_https_hosts());
}

std::string research_url_host(std::string_view address) {
  const std::string trimmed = text::strip(address);
  const std::string given(address);
  if (!text::lower(trimmed.substr(0, kScheme.size())).starts_with(kScheme)) {
    throw InvalidValueError("only https:// URLs allowed, got: " + given);
  }
  const std::string_view rest = std::string_view(trimmed).substr(kScheme.size());
  const std::string_view segment = rest.substr(0, rest.find('/'));
  if (segment.empty() || segment.find_first_of("@:") != std::string_view::npos) {
    throw InvalidValueError("invalid https host: " + given);
  }
  // The authority ends at the first "/", "?" or "#", as browsers read it.
  std::string host = text::lower(rest.substr(0, rest.find_first_of("/?#")));
  // The confusable check scans the whole trimmed address, path included, so a blank or control
  // character anywhere refuses it.
  if (host.empty() || hostname::has_confusable_char(trimmed) || !hostname::is_plain(host)) {
    throw InvalidValueError("invalid https host: " + given);
  }
  return host;
}

std::string validate_research_https_url(std::string_view address, const std::vector<std::string>& hosts) {
  const std::string host = research_url_host(address);
  if (!research_https_host_allowed(host, hosts)) throw InvalidValueError("research URL host not allowlisted: " + host);
  // The address keeps its original case; only the host was lower-cased for matching.
  return text::strip(address);
}

std::string validate_research_https_url(std::string_view address) {
  research_url_host(address);  // refusals of the address come before reading the list
  return validate_research_https_url(address, research_https_hosts());
}

}  // namespace mirn::extract
