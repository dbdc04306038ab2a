/*
 * Loads and checks the per-domain capability manifests kept as package data. Every load first
 * checks the domain against the fixed DOMAINS list, then reads <dir>/<domain>.json. The file must
 * name the same domain and hold "tools" as an array of texts; any other fields pass through
 * untouched. The one-argument forms find the folder through manifests_dir, which throws IoError
 * when the package data is missing. assert_exclusive loads every domain in DOMAINS order and
 * gathers each tool listed by two domains before throwing once with all of them.
 */
#include "capability/manifest.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/fs.h"
#include "common/literal.h"
#include "common/paths.h"

namespace mirn::capability {
namespace {

// Renders DOMAINS as "('intake', 'vault', …)", using literal() for each name, for the
// unknown-domain message.
std::string domains_tuple() {
  std::string out = "(";
  for (std::size_t i = 0; i < DOMAINS.size(); ++i) {
    if (i > 0) out += ", ";
    out += literal(DOMAINS[i]);
  }
  return out + ")";
}

// The lookup is exact and case-sensitive.
void require_known_domain(std::string_view domain) {
  if (std::find(DOMAINS.begin(), DOMAINS.end(), domain) == DOMAINS.end())
    throw InvalidValueError("unknown capability domain " + literal(domain) + "; expected one of " + domains_tuple());
}

// An empty array passes, so a manifest may list no tools.
bool is_string_list(const Json& value) {
  return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
}

}  // namespace

const std::array<std::string_view, 11>& list_domains() { return DOMAINS; }

std::filesystem::path manifests_dir() {
  if (auto dir = paths::package_data("capability", "manifests")) return *dir;
  throw IoError("capability manifests folder not found beside " + paths::executable().string());
}

// The domain is checked before manifests_dir runs, so an unknown domain is an InvalidValueError
// even when the package data is missing.
Json load_manifest(std::string_view domain) {
  require_known_domain(domain);
  return load_manifest(domain, manifests_dir());
}

Json load_manifest(std::string_view domain, const std::filesystem::path& dir) {
  require_known_domain(domain);
  const std::string name(domain);
  // Package data beside the program, read as the platform gives it.
  Json manifest = json::read_file(fs::Env::posix(), dir / (name + ".json"));
  // A manifest that is not an object is reported as a domain mismatch rather than failing inside
  // find.
  const auto declared = manifest.is_object() ? manifest.find("domain") : manifest.end();
  if (!manifest.is_object() || declared == manifest.end() || *declared != name)
    throw InvalidValueError("capability manifest domain mismatch: " + name);
  const auto tools = manifest.find("tools");
  if (tools == manifest.end() || !is_string_list(*tools))
    throw InvalidValueError("capability manifest tools must be a string list: " + name);
  return manifest;
}

void assert_exclusive() { assert_exclusive(manifests_dir()); }

void assert_exclusive(const std::filesystem::path& dir) {
  std::map<std::string, std::string> first_domain;  // tool -> the domain that listed it first
  std::vector<std::string> conflicts;
  for (const std::string_view domain : DOMAINS) {
    const Json manifest = load_manifest(domain, dir);
    for (const Json& tool : manifest["tools"]) {
      const std::string& name = tool.get_ref<const std::string&>();
      // emplace keeps the first domain that lists each tool. A repeat inside that same domain is
      // no conflict, and a tool in three domains gives two entries, both naming the first domain.
      const auto [it, fresh] = first_domain.emplace(name, std::string(domain));
      if (!fresh && it->second != domain)
        conflicts.push_back(literal(name) + " in " + literal(it->second) + " and " + literal(domain));
    }
  }
  if (conflicts.empty()) return;
  std::string joined;
  // Conflicts are joined with "; " in DOMAINS order, then in each manifest's tool order.
  for (const auto& conflict : conflicts) joined += (joined.empty() ? "" : "; ") + conflict;
  throw InvalidValueError("capability tools must be mutually exclusive: " + joined);
}

}  // namespace mirn::capability
