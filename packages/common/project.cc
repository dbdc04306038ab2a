#include "common/project.h"

#include <cstdlib>

#include "common/errors.h"
#include "common/literal.h"
#include "common/paths.h"

namespace mirn {

const std::string& validate_project_id(const std::string& project_id) {
  if (project_id.empty()) throw InvalidValueError("project_id must be a non-empty string");
  if (project_id == "." || project_id == ".." ||
      project_id.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    throw InvalidValueError("invalid project_id (path segments not allowed): " + literal(project_id));
  }
  return project_id;
}

fs::Path Vault::resolve_root(const std::optional<std::string>& explicit_root) {
  std::string chosen;
  if (explicit_root) {
    chosen = *explicit_root;
  } else if (const char* env = std::getenv(std::string(ENV_VAULT_ROOT).c_str()); env && *env) {
    chosen = env;
  } else {
    return paths::resolve(paths::home_dir() / std::string(DEFAULT_VAULT_DIRNAME));
  }
  return paths::resolve(paths::expand_user(chosen));
}

Vault::Vault(fs::Path root, fs::Env& env, const clock::Clock& clock)
    : root_(std::move(root)), env_(&env), clock_(&clock) {}

Project Vault::project(const std::string& id) const {
  validate_project_id(id);
  fs::Path dir = paths::resolve(root_ / id);
  if (!paths::is_within(dir, root_)) throw InvalidValueError("project path escapes vault root: " + literal(id));
  return Project(id, std::move(dir), root_, *env_, *clock_);
}

bool Project::exists() const { return env_->is_regular_file(path(VAULT_JSON_NAME)); }

const Project& Project::require_exists() const {
  if (!exists()) throw NotFoundError("project not found: " + id_);
  return *this;
}

}  // namespace mirn
