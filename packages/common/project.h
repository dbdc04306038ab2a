// The vault and its projects as the engine's operations receive them. The
// root is resolved once into a Vault; vault.project(id) validates the
// identifier and resolves the project's folder once. Both carry the file
// environment and the clock, so an operation needs nothing else to find,
// read, write or time-stamp a project's files, and a test hands in its own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/clock.h"
#include "common/fs.h"

namespace mirn {

// A folder is a project exactly when it holds this file as a regular file.
inline constexpr std::string_view VAULT_JSON_NAME = "vault.json";
inline constexpr std::string_view DEFAULT_VAULT_DIRNAME = "MirnVault";
inline constexpr std::string_view ENV_VAULT_ROOT = "MIRN_VAULT_ROOT";
// The file inside a project that its writers lock.
inline constexpr std::string_view LOCK_FILE_NAME = ".mirn.lock";
// Seconds a writer waits for another to let go of a project (30 by default).
inline constexpr std::string_view ENV_LOCK_TIMEOUT = "MIRN_LOCK_TIMEOUT";
// The folder inside a project that holds the runs' scratch folders.
inline constexpr std::string_view SCRATCH_DIR_NAME = ".scratch";

// Returns the identifier, or raises InvalidValueError for an empty one or
// one that is not a single path segment.
const std::string& validate_project_id(const std::string& project_id);

class Project;

// A hold on a project's writer lock, let go when the last hold in this
// process goes.
class ProjectLock {
 public:
  ProjectLock(ProjectLock&& other) noexcept : file_(std::exchange(other.file_, {})) {}
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;
  ProjectLock& operator=(ProjectLock&&) = delete;
  ~ProjectLock();

 private:
  friend class Project;
  explicit ProjectLock(fs::Path file) : file_(std::move(file)) {}
  fs::Path file_;  // empty once moved from
};

class Vault {
 public:
  // The explicit value (the command line's --vault-root), else
  // MIRN_VAULT_ROOT when set and non-empty, else ~/MirnVault; "~" expanded,
  // made absolute and resolved. Nothing is created.
  static fs::Path resolve_root(const std::optional<std::string>& explicit_root);

  // root is taken as given: resolve it first where it comes from a user.
  explicit Vault(fs::Path root, fs::Env& env = fs::Env::posix(), const clock::Clock& clock = clock::Clock::system());

  const fs::Path& root() const { return root_; }
  fs::Env& env() const { return *env_; }
  const clock::Clock& clock() const { return *clock_; }

  // The project of that identifier. InvalidValueError for an invalid
  // identifier or a folder that resolves outside the root (a link that leads
  // elsewhere); the folder need not exist.
  Project project(const std::string& id) const;

 private:
  fs::Path root_;
  fs::Env* env_;
  const clock::Clock* clock_;
};

class Project {
 public:
  const std::string& id() const { return id_; }
  const fs::Path& dir() const { return dir_; }
  // The root of the vault the project lies in.
  const fs::Path& vault_root() const { return vault_root_; }
  // A file or folder of the project, rel relative to its folder. A symbolic
  // link on the way that leads out of the folder (a dangling one too) raises
  // OutsideProjectError "refusing a path that leads outside the project:
  // <path>": nothing is read or written through it.
  fs::Path path(std::string_view rel) const { return inside(dir_ / rel); }
  // The same check for a path below the folder that was found otherwise, as
  // in a listing of one of its folders.
  const fs::Path& inside(const fs::Path& path) const;
  fs::Env& env() const { return *env_; }
  const clock::Clock& clock() const { return *clock_; }

  // The folder holds vault.json as a regular file.
  bool exists() const;
  // NotFoundError "project not found: <id>" unless exists(). Every operation
  // on a project that must already be there starts with it.
  const Project& require_exists() const;

  // The project's writer lock. Every run that changes a project's files holds
  // it for its whole read-modify-write, so that two runs never lose each
  // other's changes; readers need none, as every file is replaced whole by
  // rename. Waits up to MIRN_LOCK_TIMEOUT seconds for another run to let go,
  // then raises BusyError "project busy: <id>". A second hold within one
  // process is free, so an operation may hold it whoever called it.
  ProjectLock lock() const;
  // lock() on a project that must exist: NotFoundError "project not found:
  // <id>" when it is missing, also when it went while this run waited.
  ProjectLock lock_existing() const;
  // Removes the temporary files with that prefix that killed writers left in
  // dir, a folder of the project. Only while this process holds the lock, as
  // no other writer can then be using one; otherwise nothing is done.
  void remove_stale_temps(const fs::Path& dir, std::string_view prefix) const;
  // The same for what killed atomic writes of that file left beside it.
  void remove_stale_temps_of(const fs::Path& file) const;

 private:
  friend class Vault;
  Project(std::string id, fs::Path dir, fs::Path vault_root, fs::Env& env, const clock::Clock& clock)
      : id_(std::move(id)), dir_(std::move(dir)), vault_root_(std::move(vault_root)), env_(&env), clock_(&clock) {}

  std::string id_;
  fs::Path dir_;
  fs::Path vault_root_;
  fs::Env* env_;
  const clock::Clock* clock_;
};

// A private folder of one run inside a project, for what the run makes
// before it takes the writer lock (a download, an archiver's page), so that
// other writers are not kept waiting while it works. The run holds a lock
// on the folder for as long as it lives; the folder goes with the object,
// and the folders of killed runs, whose locks nobody holds, go when the next
// run makes one.
class ScratchDir {
 public:
  // NotFoundError "project not found: <id>" unless the project exists.
  explicit ScratchDir(const Project& project);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::Path& path() const { return path_; }

 private:
  fs::Env& env_;
  fs::Path path_;
  std::unique_ptr<fs::FileLock> lock_;
};

}  // namespace mirn
