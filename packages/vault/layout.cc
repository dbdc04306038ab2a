#include "vault/layout.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "common/fs.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/text.h"

namespace mirn::vault {
namespace {

bool is_path_segment_free(const std::string& id) {
  return id != "." && id != ".." && id.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

std::vector<ProjectSeeder>& seeders() {
  static std::vector<ProjectSeeder> list;
  return list;
}

Json tiers_json() {
  Json tiers = Json::array();
  for (auto tier : TIERS_INDEX) tiers.push_back(std::string(tier));
  return tiers;
}

}  // namespace

Path get_vault_root(const std::optional<std::string>& vault_root) {
  std::string chosen;
  if (vault_root) {
    chosen = *vault_root;
  } else if (const char* env = std::getenv(std::string(ENV_VAULT_ROOT).c_str()); env && *env) {
    chosen = env;
  } else {
    return paths::resolve(paths::home_dir() / std::string(DEFAULT_VAULT_DIRNAME));
  }
  return paths::resolve(paths::expand_user(chosen));
}

const std::string& validate_project_id(const std::string& project_id) {
  if (project_id.empty()) throw InvalidValueError("project_id must be a non-empty string");
  if (!is_path_segment_free(project_id))
    throw InvalidValueError("invalid project_id (path segments not allowed): " + literal(project_id));
  return project_id;
}

Path project_dir(const std::string& project_id, const std::optional<std::string>& vault_root) {
  validate_project_id(project_id);
  const Path root = get_vault_root(vault_root);
  const Path dir = paths::resolve(root / project_id);
  if (!paths::is_within(dir, root)) throw InvalidValueError("project path escapes vault root: " + literal(project_id));
  return dir;
}

Path ensure_project(const std::string& project_id, const std::optional<std::string>& vault_root) {
  Path dir = project_dir(project_id, vault_root);
  if (!fs::is_regular_file(dir / VAULT_JSON_NAME)) throw NotFoundError("project not found: " + project_id);
  return dir;
}

Json load_vault_json(const std::string& project_id, const std::optional<std::string>& vault_root) {
  const Path file = project_dir(project_id, vault_root) / VAULT_JSON_NAME;
  if (!fs::exists(file)) throw NotFoundError("project not found: " + project_id);
  return json::read_file(file);
}

Path create_project(const std::string& project_id, const std::optional<std::string>& vault_root) {
  // vault.json holds the identifier as text: one that is not UTF-8 would
  // name another project there than the folder does.
  if (project_id.empty() || !is_path_segment_free(project_id) || !text::is_valid_utf8(project_id))
    throw InvalidValueError("invalid project_id: " + literal(project_id));
  fs::create_dirs(get_vault_root(vault_root));
  const Path dir = project_dir(project_id, vault_root);
  if (fs::exists(dir / VAULT_JSON_NAME)) throw AlreadyExistsError("project already exists: " + dir.string());
  for (auto sub : LAYOUT_DIRS) fs::create_dirs(dir / sub);

  Json meta = Json::object();
  meta["schema_version"] = 1;
  meta["project_id"] = project_id;
  meta["created"] = clock::utc_now_iso();
  meta["tiers_index"] = tiers_json();
  json::write_file(dir / VAULT_JSON_NAME, meta);

  if (!fs::exists(dir / REGISTRY_NAME)) json::write_file(dir / REGISTRY_NAME, Json{{"secrets", Json::array()}});
  if (!fs::exists(dir / AUDIT_LOG_NAME)) fs::write_atomic(dir / AUDIT_LOG_NAME, "");
  return dir;
}

Json list_projects(const std::optional<std::string>& vault_root) {
  Json out = Json::array();
  const Path root = get_vault_root(vault_root);
  if (!fs::is_directory(root)) return out;
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(root, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());  // byte order of UTF-8 is code-point order
  for (const auto& name : names) {
    // Opening <name>/vault.json also tells folders (or links to them) from files.
    const auto bytes = fs::read_regular_file(root / name / VAULT_JSON_NAME);
    Json stored;
    if (bytes && json::try_parse(*bytes, &stored)) out.push_back(std::move(stored));
  }
  return out;
}

void add_project_seeder(ProjectSeeder seeder) { seeders().push_back(std::move(seeder)); }

void run_project_seeders(const std::string& project_id, const Path& project) {
  for (const auto& seed : seeders()) seed(project_id, project);
}

}  // namespace mirn::vault
