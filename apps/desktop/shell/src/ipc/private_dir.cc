/*
 * Creates and opens the desktop's private folder, then works inside it only through
 * descriptor-relative calls (mkdirat, openat, unlinkat) on the descriptor PrivateDir holds.
 * open_private_dir chooses the base folder. open_checked creates the folder if needed, refuses
 * links and folders that are not the user's alone, and hands the open descriptor to PrivateDir,
 * which closes it when destroyed. subdir applies the same check one level down.
 */
#include "ipc/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"

namespace mirn::desktop {
namespace {

std::string not_private(const Path& path) {
  return "temporary folder is not private: " + text::sanitize(path.native());
}

// A real folder (no link) of this user with no group or other bits, opened.
Expected<PrivateDir> open_checked(int at, const Path& path, const char* name) {
  // An existing folder is accepted here and then checked exactly like a new one.
  if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return unexpected(std::string(std::strerror(errno)));
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // O_NOFOLLOW makes a link fail with ELOOP and O_DIRECTORY makes a file fail with ENOTDIR; both
    // are reported as not private.
    if (errno == ENOTDIR || errno == ELOOP) return unexpected(not_private(path));
    return unexpected(std::string(std::strerror(errno)));
  }
  struct stat st {};
  // The owner must be the effective user and no group or other bit may be set; e.g. mode 0750
  // fails.
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return unexpected(not_private(path));
  }
  return PrivateDir(path, fd);
}

bool is_private_runtime_dir(const Path& path) {
  struct stat st {};
  // lstat does not follow a link, so a link to a folder is refused. The mode must be exactly 0700,
  // so even 0500 fails.
  return path.is_absolute() && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0777) == 0700;
}

}  // namespace

PrivateDir::~PrivateDir() {
  if (fd_ >= 0) ::close(fd_);
}

PrivateDir::PrivateDir(PrivateDir&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }

Expected<PrivateDir> PrivateDir::subdir(const std::string& name) const {
  return open_checked(fd_, path_ / name, name.c_str());
}

Expected<void, PrivateDir::Failure> PrivateDir::write_new_file(const std::string& name, std::string_view bytes) const {
  // O_EXCL with O_NOFOLLOW fails even when the name is a dangling link, so nothing is created
  // through it.
  const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected(Failure{Failure::Stage::kCreate, errno});
  int error = 0;
  // A short write continues from where it stopped and EINTR retries. A write of 0 bytes is
  // recorded as EIO so the loop cannot spin.
  while (!bytes.empty()) {
    const ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(w));
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      error = w < 0 ? errno : EIO;
      break;
    }
  }
  // A close error counts only when every write succeeded, and EINTR from close is not counted.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0) return {};
  // The partial file is removed so the name is free for a later attempt.
  remove_file(name);
  return unexpected(Failure{Failure::Stage::kWrite, error});
}

void PrivateDir::remove_file(const std::string& name) const { ::unlinkat(fd_, name.c_str(), 0); }

Expected<PrivateDir> open_private_dir(const Context& ctx) {
  if (const auto runtime = ctx.var("XDG_RUNTIME_DIR"); runtime && is_private_runtime_dir(*runtime)) {
    const Path base(*runtime);
    const int at = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // If the runtime folder cannot be opened, the system temporary folder is used instead.
    if (at >= 0) {
      auto dir = open_checked(at, base / "mirn", "mirn");
      ::close(at);
      return dir;
    }
  }
  Path temp = "/tmp";
  if (const auto tmpdir = ctx.raw_var("TMPDIR"); tmpdir && Path(*tmpdir).is_absolute()) temp = *tmpdir;
  // A per-user name, e.g. "mirn-1000" for uid 1000, keeps users in a shared temporary folder
  // apart.
  const std::string name = "mirn-" + std::to_string(::geteuid());
  const int at = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return unexpected(std::string(std::strerror(errno)));
  auto dir = open_checked(at, temp / name, name.c_str());
  ::close(at);
  return dir;
}

}  // namespace mirn::desktop
