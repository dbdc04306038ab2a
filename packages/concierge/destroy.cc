#include "concierge/destroy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/clock.h"
#include "common/errors.h"
#include "common/fs.h"
#include "common/hash.h"
#include "concierge/errors.h"
#include "concierge/files.h"
#include "concierge/leftovers.h"
#include "vault/audit.h"
#include "vault/layout.h"

namespace mirn::concierge {
namespace {

namespace sfs = std::filesystem;

constexpr std::size_t kShredChunk = 65536;

// Opens name below dir without following a link; on a permission refusal
// the owner's bits are added once and the open is tried again.
int open_owned(int dir, const char* name, int flags, mode_t add) {
  int fd = ::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode) &&
        ::fchmodat(dir, name, (st.st_mode & 07777) | add, 0) == 0)
      fd = ::openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC);
  }
  return fd;
}

std::size_t overwrite(int fd, std::uint64_t size, int passes, const sfs::path& shown) {
  std::size_t writes = 0;
  for (int pass = 0; pass < std::max(passes, 1); ++pass) {
    std::uint64_t done = 0;
    while (done < size) {
      const std::string noise =
          hash::random_bytes(static_cast<std::size_t>(std::min<std::uint64_t>(kShredChunk, size - done)));
      const ssize_t w = ::pwrite(fd, noise.data(), noise.size(), static_cast<off_t>(done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) io_fail("cannot overwrite", shown);
      done += static_cast<std::uint64_t>(w);
      ++writes;
    }
    if (size > 0 && ::fsync(fd) != 0) io_fail("cannot sync", shown);
  }
  return writes;
}

// Shreds one regular file named below dir; st is its lstat.
std::size_t shred_at(int dir, const std::string& name, const struct stat& st, int passes, const sfs::path& shown) {
  if (!S_ISREG(st.st_mode)) return 0;
  std::size_t writes = 0;
  if (st.st_nlink <= 1) {
    const UniqueFd fd(open_owned(dir, name.c_str(), O_WRONLY, S_IWUSR));
    if (fd.fd < 0) io_fail("cannot open", shown);
    struct stat now {};
    if (::fstat(fd.fd, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev)
      io_fail("cannot open", shown, ESTALE);
    writes = overwrite(fd.fd, static_cast<std::uint64_t>(now.st_size), passes, shown);
  }
  if (::unlinkat(dir, name.c_str(), 0) != 0) io_fail("cannot remove", shown);
  return writes;
}

std::vector<std::string> names_in(int dir, const sfs::path& shown) {
  const int copy = ::dup(dir);
  DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!d) {
    if (copy >= 0) ::close(copy);
    io_fail("cannot list", shown);
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

// Empties an open folder, deepest first; at the top, vault.json goes last.
void shred_contents(int dir, dev_t device, const sfs::path& shown, int passes, bool top) {
  std::vector<std::string> names = names_in(dir, shown);
  if (top) {
    const auto marker = std::find(names.begin(), names.end(), VAULT_JSON_NAME);
    if (marker != names.end()) std::rotate(marker, marker + 1, names.end());
  }
  for (const std::string& name : names) {
    const sfs::path path = shown / name;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      io_fail("cannot stat", path);
    }
    if (S_ISDIR(st.st_mode)) {
      if (st.st_dev != device) continue;  // another file system: its folder stays, and so does ours
      const UniqueFd sub(open_owned(dir, name.c_str(), O_RDONLY | O_DIRECTORY, S_IRWXU));
      if (sub.fd < 0) io_fail("cannot open", path);
      if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(sub.fd, (st.st_mode & 07777) | S_IRWXU);
      shred_contents(sub.fd, device, path, passes, false);
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) io_fail("cannot remove", path);
    } else if (S_ISREG(st.st_mode)) {
      shred_at(dir, name, st, passes, path);
    } else if (::unlinkat(dir, name.c_str(), 0) != 0) {  // links, FIFOs, sockets, devices: the name only
      io_fail("cannot remove", path);
    }
  }
}

std::string receipt_line(const std::string& project_id, const std::string& actor, const clock::Instant& at) {
  Json receipt = Json::object();
  receipt["actor"] = actor;
  receipt["confirm"] = CONFIRM_TOKEN;
  receipt["event"] = "concierge.destroy";
  receipt["project_id"] = project_id;
  receipt["ts"] = clock::utc_iso_micro(at);
  return json::compact(receipt) + "\n";
}

// Created new, written and forced to disk with its folder before anything is shredded.
sfs::path write_receipt(const Project& project, const std::string& actor) {
  const sfs::path& root = project.vault_root();
  const std::string& project_id = project.id();
  const sfs::path folder = root / ".destroy-receipts";
  const bool fresh = ::mkdir(folder.c_str(), 0755) == 0;
  if (!fresh && errno != EEXIST) io_fail("cannot create", folder);
  const clock::Instant at = project.clock().instant();
  sfs::path path = folder / (project_id + "-" + clock::utc_compact_micro(at) + ".jsonl");
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.fd < 0) {
    if (errno == EEXIST) throw AlreadyExistsError("destroy receipt already exists: " + path.string());
    io_fail("cannot create", path);
  }
  const std::string line = receipt_line(project_id, actor, at);
  if (::write(fd.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) io_fail("cannot write", path);
  if (::fsync(fd.fd) != 0) io_fail("cannot sync", path);
  project.env().sync_dir(folder);
  if (fresh) project.env().sync_dir(root);
  return path;
}

}  // namespace

Json DestroyResult::to_json() const {
  Json j = Json::object();
  j["project_id"] = project_id;
  j["destroyed"] = destroyed;
  j["path"] = path.string();
  j["receipt_path"] = receipt_path.string();
  return j;
}

std::size_t shred_file(const sfs::path& path, int passes) {
  const sfs::path parent = path.has_parent_path() ? path.parent_path() : sfs::path(".");
  const UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return 0;
  struct stat st {};
  const std::string name = path.filename().string();
  if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return 0;
  return shred_at(dir.fd, name, st, passes, path);
}

void shred_tree(const sfs::path& folder, int passes) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // A writer that was opening the project's lock file as the folder moved
  // away can still create it here while the contents go: shred again then.
  for (int round = 0;; ++round) {
    {
      const UniqueFd dir(open_owned(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY, S_IRWXU));
      if (dir.fd < 0) io_fail("cannot open", folder);
      if ((st.st_mode & S_IRWXU) != S_IRWXU) ::fchmod(dir.fd, (st.st_mode & 07777) | S_IRWXU);
      shred_contents(dir.fd, st.st_dev, folder, passes, true);
    }
    if (::rmdir(folder.c_str()) == 0) return;
    if ((errno != ENOTEMPTY && errno != EEXIST) || round == 2) break;
  }
  io_fail("cannot remove", folder);
}

DestroyResult destroy_project(const Project& project, const std::string& confirm, const std::string& actor,
                              int passes) {
  if (confirm != CONFIRM_TOKEN) throw PermissionError("refusing destroy: pass --confirm DESTROY");
  project.require_exists();
  const std::string& project_id = project.id();
  // The folder as named, not as resolved: a link in its place is refused.
  const sfs::path folder = project.vault_root() / project_id;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    throw PermissionError("refusing destroy: project folder is a symbolic link: " + folder.string());
  // What killed imports left holds decrypted bundles: it goes with the destroy.
  remove_dead_imports(Vault(project.vault_root(), project.env(), project.clock()));
  const sfs::path receipt = write_receipt(project, actor);
  vault::append_audit_event(project, "concierge.destroy", project_id, actor, Json{{"confirm", CONFIRM_TOKEN}});
  // Out of its name first, in one step: a writer that waited for the lock
  // then finds no project, and can put no file into the folder being shredded.
  const sfs::path doomed = project.vault_root() / (".destroying-" + hash::to_hex(hash::random_bytes(8)));
  if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, doomed.c_str(), RENAME_NOREPLACE) != 0)
    io_fail("cannot move away", folder);
  shred_tree(doomed, passes);
  return DestroyResult{.project_id = project_id, .path = folder, .receipt_path = receipt};
}

}  // namespace mirn::concierge
