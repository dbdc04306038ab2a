// What killed bundle operations leave behind: an import's staging folder in
// the vault root, which holds a decrypted copy of the bundle, and a pack's
// temporary file beside its bundle. A live operation holds an exclusive
// flock on its own folder or file, which the kernel lets go when the process
// ends, however it ends; what nobody holds is left over, and the next
// operation of the kind removes it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/fs.h"
#include "common/project.h"
#include "concierge/files.h"

namespace mirn::concierge {

inline constexpr std::string_view kImportStagingPrefix = ".import-";

// ".import-" and 16 lower-case hexadecimal digits.
bool is_import_staging_name(std::string_view name);

// A new staging folder below the vault root (mode 0700), held for this
// process and removed with what is in it at destruction.
class ImportStaging {
 public:
  ImportStaging(int root_fd, const std::filesystem::path& root);
  ~ImportStaging();
  ImportStaging(const ImportStaging&) = delete;
  ImportStaging& operator=(const ImportStaging&) = delete;
  int fd() const { return fd_.fd; }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
};

// Removes the staging folders of killed imports from the vault root; one
// that cannot be removed draws a warning on standard error.
void remove_dead_imports(const Vault& vault);

// Removes the temporary files that killed packs of this bundle file left
// beside it.
void remove_dead_pack_temps(fs::Env& env, const std::filesystem::path& bundle);

enum class Hold {
  kHeld,
  kTaken,    // another process holds it, or its name leads elsewhere now
  kNoLocks,  // the file system has no locks: nothing there is ever taken for left over
};

// Opens and holds a pack's new temporary file for this process; kTaken when
// a sweep took it before it could be held: make another then.
Hold hold_new_temp(const std::filesystem::path& path, UniqueFd& fd);

}  // namespace mirn::concierge
