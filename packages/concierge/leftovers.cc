/*
 * Finds and removes what killed imports and packs left behind, and lets a live operation mark its
 * own folder or file as in use. The owner opens its staging folder or temporary file and takes an
 * exclusive non-blocking flock through hold_entry. A sweep opens each candidate by name and
 * removes it only when it gets that lock too and the name still leads to the file it opened.
 * ImportStaging and hold_new_temp are the owner's side; remove_dead_imports and
 * remove_dead_pack_temps are the sweeps.
 */
#include "concierge/leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "common/hash.h"
#include "common/io.h"

namespace mirn::concierge {
namespace {

namespace sfs = std::filesystem;

// Length of the hexadecimal suffix that is_import_staging_name accepts.
constexpr std::size_t kStagingHexDigits = 16;
// How many folders the ImportStaging constructor tries before it throws.
constexpr int kStagingTries = 8;

// Locks what fd has open, the entry `name` of the folder open at dir_fd.
Hold hold_entry(int dir_fd, const std::string& name, int fd) {
  // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK instead of waiting. EINTR
  // retries, and any other error counts as a file system without locks.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Hold::kTaken : Hold::kNoLocks;
  }
  // The lock may sit on an entry that was removed or replaced between open and flock. Comparing
  // device and inode with what the name now leads to, without following links, catches that. If
  // the name is gone, fstatat fails and the result is kTaken.
  struct stat held {};
  struct stat named {};
  const bool same = ::fstat(fd, &held) == 0 && ::fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  return same ? Hold::kHeld : Hold::kTaken;
}

// A folder that cannot be listed gives an empty list, so the sweeps do nothing there.
std::vector<std::string> listed_names(fs::Env& env, const sfs::path& dir) {
  try {
    return env.list_dir(dir);
  } catch (const IoError&) {
    return {};  // nothing to tidy where nothing can be listed
  }
}

}  // namespace

// For example ".import-" plus 16 digits is 24 characters; upper-case digits are refused.
bool is_import_staging_name(std::string_view name) {
  if (name.size() != kImportStagingPrefix.size() + kStagingHexDigits || !name.starts_with(kImportStagingPrefix))
    return false;
  const std::string_view digits = name.substr(kImportStagingPrefix.size());
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Each try uses a new random name and overwrites path_ and fd_. A name that already exists just
// moves on to the next try. Any other mkdirat error throws at once.
ImportStaging::ImportStaging(int root_fd, const sfs::path& root) {
  // A sweep may take a folder between its making and its holding: then another.
  for (int attempt = 0; attempt < kStagingTries; ++attempt) {
    const std::string name = std::string(kImportStagingPrefix) + hash::to_hex(hash::random_bytes(8));
    path_ = root / name;
    if (::mkdirat(root_fd, name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      throw IoError("cannot create " + path_.string() + ": " + std::strerror(errno), errno);
    }
    fd_ = UniqueFd(::openat(root_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // kNoLocks is accepted because the sweeps remove only what they hold, so they never take this
    // folder. A failed open or kTaken tries again.
    if (fd_.fd >= 0 && hold_entry(root_fd, name, fd_.fd) != Hold::kTaken) return;
  }
  throw IoError("cannot create a staging folder in " + root.string() + ": taken each time");
}

// The error_code form of remove_all keeps the destructor from throwing. The lock goes when fd_
// closes, after the body has run.
ImportStaging::~ImportStaging() {
  std::error_code ec;
  sfs::remove_all(path_, ec);
}

// If the root cannot be opened there is no sweep and no error. Names are opened without following
// links. Only kHeld leads to removal, and the fd keeps the lock until remove_tree is done.
void remove_dead_imports(const Vault& vault) {
  const sfs::path& root = vault.root();
  const UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.fd < 0) return;
  for (const std::string& name : listed_names(vault.env(), root)) {
    if (!is_import_staging_name(name)) continue;
    const UniqueFd fd(::openat(root_fd.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0 || hold_entry(root_fd.fd, name, fd.fd) != Hold::kHeld) continue;
    try {
      vault.env().remove_tree(root / name);
    } catch (const IoError& e) {
      io::err_line("warning: cannot remove what a killed import left: " + std::string(e.what()));
    }
  }
}

// Candidates must match atomic_temp_prefix. O_NONBLOCK and O_NOCTTY stop a FIFO or device with
// such a name from blocking or becoming a terminal. Anything not a regular file is then skipped.
void remove_dead_pack_temps(fs::Env& env, const sfs::path& bundle) {
  const sfs::path dir = fs::parent_or_dot(bundle);
  const std::string prefix = fs::atomic_temp_prefix(bundle);
  const UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.fd < 0) return;
  for (const std::string& name : listed_names(env, dir)) {
    if (!fs::is_temp_name(name, prefix)) continue;
    const UniqueFd fd(::openat(dir_fd.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (hold_entry(dir_fd.fd, name, fd.fd) == Hold::kHeld) env.remove(dir / name);
  }
}

Hold hold_new_temp(const sfs::path& path, UniqueFd& fd) {
  // A folder or file that cannot be opened for reading cannot be held, nor swept by others.
  const UniqueFd dir_fd(::open(fs::parent_or_dot(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.fd < 0) return Hold::kNoLocks;
  const std::string name = path.filename().string();
  fd = UniqueFd(::openat(dir_fd.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // ENOENT means a sweep removed the file before it could be opened. Any other open failure counts
  // as no locks.
  if (fd.fd < 0) return errno == ENOENT ? Hold::kTaken : Hold::kNoLocks;
  return hold_entry(dir_fd.fd, name, fd.fd);
}

}  // namespace mirn::concierge
