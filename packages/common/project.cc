/*
 * Resolves the vault root, keeps project identifiers and paths inside their folders, and
 * coordinates writers through lock files. Writer locks are counted per process in one map from
 * lock file to the held fs::FileLock, guarded by one mutex. Project::lock adds a hold and takes
 * the file lock only for the first one, ~ProjectLock drops a hold and erases the entry with the
 * last, and remove_stale_temps reads the map to learn whether this process is the writer. A
 * ScratchDir first removes every scratch folder whose lock it can take at once, then makes and
 * locks its own.
 */
#include "common/project.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/errors.h"
#include "common/ids.h"
#include "common/literal.h"
#include "common/paths.h"

namespace mirn {

const std::string& validate_project_id(const std::string& project_id) {
  if (project_id.empty()) throw InvalidValueError("project_id must be a non-empty string");
  // The view is built with an explicit length so that the NUL is in the set; "." and ".." are
  // single segments but would name the root or its parent.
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
  // Resolving follows links, so a project folder that is a link out of the root is refused here,
  // which the identifier check alone cannot see.
  if (!paths::is_within(dir, root_)) throw InvalidValueError("project path escapes vault root: " + literal(id));
  return Project(id, std::move(dir), root_, *env_, *clock_);
}

namespace {

constexpr double kDefaultLockWaitSeconds = 30;

std::chrono::milliseconds lock_wait() {
  double seconds = kDefaultLockWaitSeconds;
  if (const char* value = std::getenv(std::string(ENV_LOCK_TIMEOUT).c_str()); value && *value) {
    char* end = nullptr;
    const double parsed = std::strtod(value, &end);
    // The whole value must parse as a number from 0 to 86400 seconds, else the default stays:
    // "0.05" gives 50 ms, while "5s" or "-1" give 30000 ms.
    if (end != value && *end == '\0' && parsed >= 0 && parsed <= 86400) seconds = parsed;
  }
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// The locks this process holds, by lock file, with the number of holds on each.
struct HeldLock {
  std::unique_ptr<fs::FileLock> lock;
  int holds = 0;
};
std::mutex& held_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<fs::Path, HeldLock>& held_locks() {
  static std::map<fs::Path, HeldLock> held;
  return held;
}

}  // namespace

ProjectLock::~ProjectLock() {
  if (file_.empty()) return;
  const std::lock_guard<std::mutex> guard(held_mutex());
  const auto it = held_locks().find(file_);
  // Only the last hold's erase destroys the owned FileLock.
  if (it != held_locks().end() && --it->second.holds == 0) held_locks().erase(it);
}

ProjectLock Project::lock() const {
  fs::Path file = path(LOCK_FILE_NAME);
  // The mutex stays held through the wait below, so other threads of this process taking or
  // dropping any project's lock wait with it.
  const std::lock_guard<std::mutex> guard(held_mutex());
  // operator[] inserts an empty entry; both failure paths erase it, so no entry with zero holds is
  // left behind.
  HeldLock& held = held_locks()[file];
  if (held.holds == 0) {
    try {
      held.lock = env_->lock_exclusive(file, lock_wait());
    } catch (...) {
      held_locks().erase(file);
      throw;
    }
    if (!held.lock) {
      held_locks().erase(file);
      throw BusyError("project busy: " + id_);
    }
  }
  ++held.holds;
  return ProjectLock(std::move(file));
}

ProjectLock Project::lock_existing() const {
  // Checked first so that a missing project fails at once rather than after a wait, and checked
  // again after locking for a project removed during the wait.
  require_exists();
  try {
    ProjectLock held = lock();
    require_exists();
    return held;
  } catch (const IoError& e) {
    // The folder went while this run waited for its lock file.
    if (e.error_number() == ENOENT) throw NotFoundError("project not found: " + id_);
    throw;
  }
}

const fs::Path& Project::inside(const fs::Path& path) const {
  // Both checks must pass: links are followed from the folder down, and the written path is
  // normalized, so "../q/raw" is refused by its form alone. An empty result from following is
  // refused too.
  const std::optional<fs::Path> leads_to = paths::follow_links_below(dir_, path.lexically_relative(dir_));
  if (!leads_to || !paths::is_within(*leads_to, dir_) || !paths::is_within(path.lexically_normal(), dir_)) {
    throw OutsideProjectError("refusing a path that leads outside the project: " + path.string());
  }
  return path;
}

void Project::remove_stale_temps(const fs::Path& dir, std::string_view prefix) const {
  {
    const std::lock_guard<std::mutex> guard(held_mutex());
    // This only asks whether some thread of this process holds the lock; the scope closes so that
    // the mutex is not held while listing.
    if (!held_locks().contains(path(LOCK_FILE_NAME))) return;
  }
  std::vector<std::string> names;
  try {
    names = env_->list_dir(inside(dir));
  } catch (const IoError&) {
    return;  // nothing to tidy where nothing can be listed
  }
  for (const std::string& name : names) {
    const fs::Path file = dir / name;
    // Only entries that stat reports as regular files are removed, so folders with a matching name
    // stay.
    if (fs::is_temp_name(name, prefix) && env_->stat(file, false).type == fs::FileType::kRegular) env_->remove(file);
  }
}

void Project::remove_stale_temps_of(const fs::Path& file) const {
  remove_stale_temps(fs::parent_or_dot(file), fs::atomic_temp_prefix(file));
}

bool Project::exists() const { return env_->is_regular_file(path(VAULT_JSON_NAME)); }

const Project& Project::require_exists() const {
  if (!exists()) throw NotFoundError("project not found: " + id_);
  return *this;
}

namespace {

// The lock file inside a scratch folder that its run holds.
constexpr std::string_view kScratchLock = ".lock";
constexpr int kScratchNameTries = 8;

}  // namespace

ScratchDir::ScratchDir(const Project& project) : env_(project.env()) {
  const fs::Path root = project.require_exists().path(SCRATCH_DIR_NAME);
  env_.create_private_dir(root);
  for (const std::string& name : env_.list_dir(root)) {
    const fs::Path left = root / name;
    if (env_.stat(left, false).type != fs::FileType::kDirectory) continue;
    // With a zero wait, a held lock yields null at once, so only folders that nobody holds are
    // removed, and their lock file goes with the tree.
    try {
      // Nobody holds it: its run was killed. A folder that a run has made and
      // not yet locked may go too; that run then makes another.
      if (const std::unique_ptr<fs::FileLock> held =
              env_.lock_exclusive(left / kScratchLock, std::chrono::milliseconds(0)))
        env_.remove_tree(left);
    } catch (const IoError&) {  // NOLINT(bugprone-empty-catch): gone meanwhile, or not ours to tidy
    }
  }
  for (int attempt = 1;; ++attempt) {
    path_ = root / ids::uuid4_hex().substr(0, 16);
    env_.create_private_dir(path_);
    try {
      // An IoError or a null lock means another run's sweep took the new folder, so the loop
      // retries under a new name; after the eighth try the IoError propagates or EAGAIN is raised.
      lock_ = env_.lock_exclusive(path_ / kScratchLock, std::chrono::milliseconds(0));
    } catch (const IoError&) {
      if (attempt == kScratchNameTries) throw;
      continue;  // taken away by a run tidying up as it was made
    }
    if (lock_) return;
    if (attempt == kScratchNameTries) throw IoError("cannot lock " + (path_ / kScratchLock).string(), EAGAIN);
  }
}

ScratchDir::~ScratchDir() {
  try {
    // This runs before lock_ is destroyed, so the folder goes while this run still holds its lock.
    env_.remove_tree(path_);
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): the next run's tidying takes it
  }
}

}  // namespace mirn
