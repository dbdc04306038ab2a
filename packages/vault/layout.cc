#include "vault/layout.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::vault {
namespace {

Json tiers_json() {
  Json tiers = Json::array();
  for (auto tier : TIERS_INDEX) tiers.push_back(std::string(tier));
  return tiers;
}

}  // namespace

Json load_vault_json(const Project& project) {
  const Path file = project.path(VAULT_JSON_NAME);
  const std::optional<std::string> bytes = project.env().read_file_if_exists(file, fs::kRecordFileBytes);
  if (!bytes) throw NotFoundError("project not found: " + project.id());
  return json::parse_file_text(*bytes, file);
}

Project create_layout(const Vault& vault, const std::string& project_id,
                      const std::function<void(const Project&)>& fill) {
  // vault.json holds the identifier as text: one that is not UTF-8 would
  // name another project there than the folder does.
  if (project_id.empty() || project_id == "." || project_id == ".." ||
      project_id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos || !text::is_valid_utf8(project_id)) {
    throw InvalidValueError("invalid project_id: " + literal(project_id));
  }
  fs::Env& env = vault.env();
  env.create_dirs(vault.root());
  Project project = vault.project(project_id);
  if (env.exists(project.path(VAULT_JSON_NAME))) {
    throw AlreadyExistsError("project already exists: " + project.dir().string());
  }
  for (auto sub : LAYOUT_DIRS) env.create_dirs(project.path(sub));
  env.create_private_dir(project.path(SECRETS_DIR));
  if (!env.exists(project.path(REGISTRY_NAME))) {
    json::write_file(env, project.path(REGISTRY_NAME), Json{{"secrets", Json::array()}}, SECRET_FILE_MODE);
  }
  if (!env.exists(project.path(AUDIT_LOG_NAME))) env.write_atomic(project.path(AUDIT_LOG_NAME), "");
  if (fill) fill(project);

  // vault.json last, as it makes the folder a project: a run stopped before
  // it leaves a folder that the next `project new` completes.
  Json meta = Json::object();
  meta["schema_version"] = 1;
  meta["project_id"] = project_id;
  meta["created"] = clock::utc_iso(vault.clock().now());
  meta["tiers_index"] = tiers_json();
  try {
    env.write_new_atomic(project.path(VAULT_JSON_NAME), json::pretty(meta) + "\n");
  } catch (const IoError& e) {
    if (e.error_number() != EEXIST) throw;
    throw AlreadyExistsError("project already exists: " + project.dir().string());
  }
  return project;
}

ProjectListing list_projects(const Vault& vault) {
  ProjectListing out;
  fs::Env& env = vault.env();
  if (!env.is_directory(vault.root())) return out;
  std::vector<std::string> names;
  try {
    names = env.list_dir(vault.root());
  } catch (const IoError&) {
    return out;
  }
  std::sort(names.begin(), names.end());  // byte order of UTF-8 is code-point order
  for (const auto& name : names) {
    // A link out of the vault names no project of it.
    try {
      vault.project(name);
    } catch (const InvalidValueError&) {
      continue;
    }
    // A project holds vault.json as a regular file (links followed); a folder
    // that cannot even be looked into may be anything and is passed over.
    const fs::Path meta = vault.root() / name / VAULT_JSON_NAME;
    if (env.stat(meta).type != fs::FileType::kRegular) continue;
    std::string bytes;
    try {
      bytes = env.read_file(meta, fs::kRecordFileBytes);
    } catch (const IoError& e) {
      out.unreadable.push_back({name, e.what()});
      continue;
    }
    Json stored;
    if (json::try_parse(bytes, &stored)) out.projects.push_back(std::move(stored));
  }
  return out;
}

}  // namespace mirn::vault
