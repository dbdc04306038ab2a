/*
 * Implements the file environment on POSIX calls and builds Env's shared helpers on its virtual
 * primitives. Reads open without blocking and accept only regular files, and read_all sizes its
 * buffer from the size stat() reported when the file was opened. An atomic write creates an
 * exclusive temporary file in the target's folder, syncs and closes it, renames it onto the target
 * and then syncs the folder; a TempFile that was never committed removes itself. Undo takes a
 * snapshot of a file and puts it back when destroyed while armed, and a lock is flock on a file
 * whose identity is checked again after locking.
 */
#include "common/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/ids.h"

namespace mirn::fs {
namespace {

// err defaults to errno as it stands when fail is called, so a caller that runs close or another
// call first must pass the saved value; the number goes into the IoError so that callers can tell
// ENOENT apart.
[[noreturn]] void fail(const std::string& what, const Path& path, int err = errno) {
  throw IoError(what + " " + path.string() + ": " + std::strerror(err), err);
}

// Random hexadecimal digits that end a temporary file's name.
constexpr std::size_t kTempSuffixLength = 12;

FileType type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymlink;
  return FileType::kOther;
}

// Only the permission bits are kept, masked by 0777.
FileStat from_stat(const struct stat& st) {
  return FileStat{type_of(st.st_mode), 0, static_cast<mode_t>(st.st_mode & 0777),
                  static_cast<std::uint64_t>(st.st_size), st.st_mtim};
}

class PosixReadableFile final : public ReadableFile {
 public:
  // Non-blocking, so that a FIFO cannot hold the run up; then only a regular
  // file, checked on the open descriptor, is read at all.
  explicit PosixReadableFile(const Path& path)
      : PosixReadableFile(path, ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {}
  // fd: just opened for path, or -1 with errno telling why not.
  PosixReadableFile(const Path& path, int fd) : path_(path), fd_(fd) {
    // errno still holds the open's failure here, and fail picks it up by default.
    if (fd_ < 0) fail("cannot open", path);
    if (::fstat(fd_, &opened_) != 0) {
      // Saved before close, which may change errno.
      const int err = errno;
      ::close(fd_);
      fail("cannot stat", path, err);
    }
    // The descriptor is closed by hand because a constructor that throws runs no destructor. A
    // folder fails with EISDIR; a FIFO, a device or a socket fails with EINVAL.
    if (!S_ISREG(opened_.st_mode)) {
      ::close(fd_);
      if (S_ISDIR(opened_.st_mode)) fail("cannot read", path, EISDIR);
      throw IoError("cannot read " + path.string() + ": not a regular file", EINVAL);
    }
  }
  ~PosixReadableFile() override { ::close(fd_); }

  std::size_t read(char* buf, std::size_t size) override {
    std::size_t got = 0;
    // For a 100-byte file read with size 4096, the first read gives 100 bytes, offset_ reaches 100
    // and the loop stops without a read that returns 0. EINTR is retried and any other error
    // throws.
    while (got < size) {
      const ssize_t n = ::read(fd_, buf + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("cannot read", path_);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      offset_ += static_cast<std::uint64_t>(n);
      // A short read that reaches the size the file had when opened is its
      // end: a million small records spare the read that would only say so.
      // Files of the kernel's own tables state no size and read to the end.
      if (got < size && opened_.st_size > 0 && offset_ >= static_cast<std::uint64_t>(opened_.st_size)) break;
    }
    return got;
  }

  // As it was opened: a million small reads spare a second status each.
  FileStat stat() override { return from_stat(opened_); }

  const Path& path() const override { return path_; }

 private:
  Path path_;
  int fd_;
  // The descriptor's status at open time, used by both stat() and the end check in read().
  struct stat opened_ {};
  // Bytes read so far from the start of the file.
  std::uint64_t offset_ = 0;
};

// Entries opened relative to the folder's descriptor, links not followed.
class PosixOpenFolder final : public OpenFolder {
 public:
  explicit PosixOpenFolder(Path dir)
      : dir_(std::move(dir)), fd_(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // Opened with O_DIRECTORY, so a path that is not a folder fails here.
    if (fd_ < 0) fail("cannot open", dir_);
  }
  ~PosixOpenFolder() override { ::close(fd_); }

  std::unique_ptr<ReadableFile> open_entry(std::string_view name) override {
    const std::string entry(name);
    const int fd = ::openat(fd_, entry.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    // O_NOFOLLOW refuses a link with ELOOP, and so does a link loop; the
    // caller sorts them out by the path.
    if (fd < 0) {
      if (errno == ELOOP) return nullptr;
      fail("cannot open", dir_ / entry);
    }
    // The new file still rejects any entry that is not regular, a folder among them.
    return std::make_unique<PosixReadableFile>(dir_ / entry, fd);
  }

 private:
  Path dir_;
  int fd_;
};

class PosixWritableFile final : public WritableFile {
 public:
  // Takes ownership of fd, which the destructor closes unless close() already has.
  PosixWritableFile(Path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // A short write leaves the rest in bytes for the next round.
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("cannot write", path_);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void sync() override {
    if (::fsync(fd_) != 0) fail("cannot sync", path_);
  }

  void close() override {
    const int fd = fd_;
    // Cleared before closing, so the destructor does not try again after a failing close.
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot close", path_);
  }

  void set_mode_and_mtime(mode_t mode, const std::timespec& mtime) override {
    if (::fchmod(fd_, mode) != 0) fail("cannot set permissions of", path_);
    // UTIME_OMIT leaves the access time as it is; only the modification time changes.
    const std::timespec times[2] = {{0, UTIME_OMIT}, mtime};
    if (::futimens(fd_, times) != 0) fail("cannot set modification time of", path_);
  }

  const Path& path() const override { return path_; }

 private:
  Path path_;
  int fd_;
};

class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }  // closing lets go of the lock
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

class PosixEnv final : public Env {
 public:
  std::unique_ptr<ReadableFile> open_read(const Path& path) override {
    return std::make_unique<PosixReadableFile>(path);
  }

  std::unique_ptr<OpenFolder> open_folder(const Path& dir) override { return std::make_unique<PosixOpenFolder>(dir); }

  FileStat stat(const Path& path, bool follow_links) override {
    struct stat st {};
    const int rc = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    // The error number is kept for callers that tell a missing path (ENOENT) from other failures,
    // as remove_tree does.
    if (rc != 0) return FileStat{.error = errno};
    return from_stat(st);
  }

  std::vector<std::string> list_dir(const Path& dir) override {
    std::vector<std::string> names;
    for_each_name(dir, [&](std::string_view name) { names.emplace_back(name); });
    return names;
  }

  void for_each_name(const Path& dir, const std::function<void(std::string_view)>& fn) override {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) fail("cannot list", dir);
    // Closes the stream even when fn throws.
    const std::unique_ptr<DIR, int (*)(DIR*)> closing(d, ::closedir);
    // readdir returns null both at the end and on failure, so errno is cleared before each call
    // and checked after the loop.
    errno = 0;
    while (const dirent* entry = ::readdir(d)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") fn(name);
      errno = 0;
    }
    if (errno != 0) fail("cannot list", dir, errno);
  }

  void create_dirs(const Path& dir) override {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A failure is ignored when the folder exists after all, for example when another process made
    // it in the meantime.
    if (ec && !is_directory(dir))
      throw IoError("cannot create folder " + dir.string() + ": " + ec.message(), ec.value());
  }

  void create_private_dir(const Path& dir) override {
    create_dirs(parent_or_dot(dir));
    // An existing folder is accepted; fchmod then sets exactly 0700 on it, whatever its mode was
    // and whatever the umask took away.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create folder", dir);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open", dir);
    const int changed = ::fchmod(fd, 0700);
    const int err = errno;
    ::close(fd);
    if (changed != 0) fail("cannot restrict", dir, err);
  }

  std::unique_ptr<WritableFile> create_temp(const Path& dir, std::string_view prefix, mode_t mode) override {
    // The name is the prefix followed by 12 hexadecimal digits of a random UUID; O_EXCL fails
    // rather than reuse a name, and no other name is tried.
    Path path = dir / (std::string(prefix) + ids::uuid4_hex().substr(0, kTempSuffixLength));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) fail("cannot create", path);
    return std::make_unique<PosixWritableFile>(std::move(path), fd);
  }

  std::unique_ptr<WritableFile> open_append(const Path& path) override {
    // Created with 0644, less the umask, when missing; each write goes to the end of the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot open", path);
    return std::make_unique<PosixWritableFile>(path, fd);
  }

  void rename(const Path& from, const Path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) fail("cannot replace", to);
  }

  void rename_new(const Path& from, const Path& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    // Only a missing flag leads to the fallback; an existing target gives EEXIST and throws.
    if (errno != EINVAL && errno != ENOSYS) fail("cannot create", to);
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0) fail("cannot create", to);
    ::unlink(from.c_str());
  }

  // noexcept and silent, since errors are ignored; remove_tree checks afterwards that the entry is
  // really gone.
  void remove(const Path& path) noexcept override { ::unlink(path.c_str()); }

  void sync_dir(const Path& dir) override {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // best effort: the rename itself already happened
    ::fsync(fd);
    ::close(fd);
  }

  std::unique_ptr<FileLock> lock_exclusive(const Path& path, std::chrono::milliseconds wait) override {
    // One deadline covers all rounds, so a retry after the file moved does not restart the wait; a
    // null result means the wait ran out.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      std::unique_ptr<PosixFileLock> held = lock_until(path, deadline);
      // The holder before us may have removed the file (a destroyed project):
      // a lock on a file no longer at path guards nothing, so take it anew.
      if (!held || still_at(path, held->fd())) return held;
    }
  }

  void remove_dir(const Path& dir) override {
    if (::rmdir(dir.c_str()) != 0) fail("cannot remove folder", dir);
  }

  bool exchange(const Path& a, const Path& b) override {
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
#elif defined(__APPLE__)
    if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0) return true;
#else
    errno = ENOTSUP;
#endif
    // These errors mean the swap is not supported here, and returning false lets the caller do
    // without it; any other failure throws.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EOPNOTSUPP) return false;
    fail("cannot exchange " + a.string() + " with", b);
  }

 private:
  static std::unique_ptr<PosixFileLock> lock_until(const Path& path, std::chrono::steady_clock::time_point deadline) {
    // O_CREAT makes the lock file when it is missing, O_NOFOLLOW refuses a link, and O_NONBLOCK
    // keeps a FIFO from blocking the open.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) fail("cannot open", path);
    // Owned before the checks below, so a throw still closes the descriptor.
    auto held = std::make_unique<PosixFileLock>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) fail("cannot stat", path);
    if (!S_ISREG(st.st_mode)) throw IoError("cannot lock " + path.string() + ": not a regular file", EINVAL);
    // flock itself cannot wait for a bounded time: try, then sleep a little
    // longer each round, up to a twentieth of a second.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return held;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) fail("cannot lock", path);
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return nullptr;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      // The pauses run 1, 2, 4, 8, 16 and 32 ms, then 50 ms each, and every one is cut to the time
      // left.
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }

  // Compares the device and inode of the locked descriptor with those of the name as it now
  // stands, without following a link.
  static bool still_at(const Path& path, int fd) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
  }
};

}  // namespace

// A bare name such as file.txt has no parent and gives ".", so the folder of a relative name is
// the current one.
Path parent_or_dot(const Path& path) {
  Path parent = path.parent_path();
  return parent.empty() ? Path(".") : parent;
}

Env& Env::posix() {
  // One instance for the whole process, made on first use.
  static PosixEnv env;
  return env;
}

std::string Env::read_file(const Path& path, std::uint64_t max_bytes) { return read_all(*open_read(path), max_bytes); }

std::string Env::read_all(ReadableFile& file, std::uint64_t max_bytes) {
  const Path& path = file.path();
  const auto too_large = [&] {
    return IoError("cannot read " + path.string() + ": larger than " + std::to_string(max_bytes) + " bytes", EFBIG);
  };
  const FileStat st = file.stat();
  if (st.size > max_bytes) throw too_large();
  // The size spares a second read just to see the end; a file that grew is
  // still read whole, up to the bound.
  std::string out;
  // One byte more than the stated size, so a read that fills the buffer shows the file grew. A
  // 10-byte file gets 11 bytes of room, reads 10 and is trimmed to 10; if it reads 11, the room
  // doubles to 22, capped at max_bytes + 1, and reading goes on.
  out.resize(static_cast<std::size_t>(st.size) + 1);
  std::size_t got = file.read(out.data(), out.size());
  while (got == out.size()) {
    // A full buffer that already reached max_bytes + 1 bytes means the file is over the bound.
    if (got > max_bytes) throw too_large();
    out.resize(std::min<std::uint64_t>(out.size() * 2, max_bytes + 1));
    got += file.read(out.data() + got, out.size() - got);
  }
  if (got > max_bytes) throw too_large();
  out.resize(got);
  return out;
}

std::optional<std::string> Env::read_file_if_exists(const Path& path, std::uint64_t max_bytes) {
  try {
    return read_file(path, max_bytes);
  } catch (const IoError& e) {
    // Only a missing file gives nullopt; every other failure is rethrown.
    if (e.error_number() == ENOENT) return std::nullopt;
    throw;
  }
}

std::optional<std::string> Env::read_regular_file(const Path& path, std::uint64_t max_bytes) {
  try {
    return read_file(path, max_bytes);
  } catch (const IoError&) {
    // Any IoError gives nullopt, whether the file is missing, not regular, too large or
    // unreadable.
    return std::nullopt;
  }
}

std::string Env::read_head(const Path& path, std::size_t max_bytes) {
  const std::unique_ptr<ReadableFile> in = open_read(path);
  std::string out(max_bytes, '\0');
  // A single read call, which with PosixReadableFile fills max_bytes unless the file ends first.
  out.resize(in->read(out.data(), max_bytes));
  return out;
}

FileStat Env::stream_file(const Path& path, std::size_t chunk_size, const std::function<void(std::string_view)>& sink) {
  const std::unique_ptr<ReadableFile> in = open_read(path);
  // Returns the status from open time, not from after streaming.
  const FileStat st = in->stat();
  const auto buf = std::make_unique_for_overwrite<char[]>(chunk_size);
  for (;;) {
    const std::size_t n = in->read(buf.get(), chunk_size);
    if (n == 0) break;
    sink(std::string_view(buf.get(), n));
    // A short chunk ends the loop, which relies on read() coming up short only at the end, as
    // PosixReadableFile's read does.
    if (n < chunk_size) break;
  }
  return st;
}

void Env::remove_tree(const Path& path) {
  const auto remove_entry = [this](const Path& entry) {
    remove(entry);
    // remove is silent, so the entry is looked up again, and one that is still there becomes an
    // IoError.
    if (const FileStat st = stat(entry, false); st.type != FileType::kNone)
      throw IoError("cannot remove " + entry.string(), EACCES);
  };
  const FileStat top = stat(path, false);
  if (top.type == FileType::kNone) {
    // A path that is already gone is not a failure; any other lookup error is.
    if (top.error != ENOENT) fail("cannot remove", path, top.error);
    return;
  }
  // Entries are looked at without following links, so a link to a folder is unlinked, never
  // entered.
  if (top.type != FileType::kDirectory) return remove_entry(path);
  // Depth first without recursion: a folder goes once the folders below it have.
  std::vector<Path> folders{path};
  // A folder's listing is read again once its subfolders are gone, and its files go on the first
  // pass. For a/{f, b/{g}}: f goes and b is pushed; then g goes and b is removed; then a, now
  // empty, is removed.
  while (!folders.empty()) {
    const Path dir = folders.back();
    bool deeper = false;
    for (const std::string& name : list_dir(dir)) {
      const Path entry = dir / name;
      if (stat(entry, false).type == FileType::kDirectory) {
        folders.push_back(entry);
        deeper = true;
      } else {
        remove_entry(entry);
      }
    }
    if (!deeper) {
      remove_dir(dir);
      folders.pop_back();
    }
  }
}

void Env::for_each_name(const Path& dir, const std::function<void(std::string_view)>& fn) {
  // The fallback lists all names first, then calls fn for each one.
  for (const std::string& name : list_dir(dir)) fn(name);
}

namespace {

// Each entry by its path, through the environment's own primitives.
class PathOpenFolder final : public OpenFolder {
 public:
  PathOpenFolder(Env& env, Path dir) : env_(env), dir_(std::move(dir)) {}
  std::unique_ptr<ReadableFile> open_entry(std::string_view name) override {
    const Path entry = dir_ / std::string(name);
    // A link gives nullptr, as PosixOpenFolder does on ELOOP.
    if (env_.is_symlink(entry)) return nullptr;
    return env_.open_read(entry);
  }

 private:
  Env& env_;
  Path dir_;
};

}  // namespace

std::unique_ptr<OpenFolder> Env::open_folder(const Path& dir) {
  // is_directory follows links, so a link to a folder is opened as that folder.
  if (!is_directory(dir)) throw IoError("cannot open " + dir.string() + ": " + std::strerror(ENOTDIR), ENOTDIR);
  return std::make_unique<PathOpenFolder>(*this, dir);
}

// For /a/b.json the prefix is .b.json.tmp-, so the temporary file is hidden and lies beside its
// target.
std::string atomic_temp_prefix(const Path& path) { return "." + path.filename().string() + ".tmp-"; }

bool is_temp_name(std::string_view name, std::string_view prefix) {
  // Matches only the prefix followed by exactly 12 lowercase hexadecimal digits, the shape
  // create_temp gives.
  if (name.size() != prefix.size() + kTempSuffixLength || !name.starts_with(prefix)) return false;
  const std::string_view suffix = name.substr(prefix.size());
  return std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void Env::write_atomic(const Path& path, std::string_view bytes, mode_t mode) {
  // The temporary file lies in the target's folder, so the rename stays within one file system.
  TempFile tmp(*this, parent_or_dot(path), atomic_temp_prefix(path), mode);
  tmp.write(bytes);
  tmp.commit(path);
}

void Env::append(const Path& path, std::string_view bytes) {
  const std::unique_ptr<WritableFile> out = open_append(path);
  out->write(bytes);
  // Synced before closing, so the appended bytes are on disk when append returns.
  out->sync();
  out->close();
}

// The first three follow links; only is_symlink does not.
bool Env::is_regular_file(const Path& path) { return stat(path).type == FileType::kRegular; }
bool Env::is_directory(const Path& path) { return stat(path).type == FileType::kDirectory; }
bool Env::exists(const Path& path) { return stat(path).type != FileType::kNone; }
bool Env::is_symlink(const Path& path) { return stat(path, false).type == FileType::kSymlink; }

TempFile::TempFile(Env& env, const Path& dir, std::string_view prefix, mode_t mode)
    : env_(env), file_(env.create_temp(dir, prefix, mode)) {}

// An uncommitted file is closed and then removed by its name; after a commit that name no longer
// exists.
TempFile::~TempFile() {
  if (committed_) return;
  const Path path = file_->path();
  file_.reset();  // closes
  env_.remove(path);
}

void Env::write_new_atomic(const Path& path, std::string_view bytes, mode_t mode) {
  TempFile tmp(*this, parent_or_dot(path), atomic_temp_prefix(path), mode);
  tmp.write(bytes);
  tmp.commit_new(path);
}

void TempFile::commit_new(const Path& target) {
  file_->sync();
  file_->close();
  env_.rename_new(file_->path(), target);
  // Set only once the rename has worked, so after a failing rename the destructor removes the
  // temporary file.
  committed_ = true;
  env_.sync_dir(parent_or_dot(target));
}

void TempFile::commit(const Path& target) {
  file_->sync();
  file_->close();
  // The same steps as commit_new, except that this rename replaces an existing target.
  env_.rename(file_->path(), target);
  committed_ = true;
  env_.sync_dir(parent_or_dot(target));
}

Undo::Undo(Env& env, Path path) : env_(&env), path_(std::move(path)) {
  const FileStat st = env.stat(path_);
  // Anything but a regular file leaves previous_ empty, so the undo removes whatever is then at
  // the path.
  if (st.type != FileType::kRegular) return;
  previous_ = env.read_file(path_);
  mode_ = st.mode;
}

// The caller supplies the earlier contents, and mode_ keeps its default.
Undo::Undo(Env& env, Path path, std::optional<std::string> previous)
    : env_(&env), path_(std::move(path)), previous_(std::move(previous)) {}

Undo::Undo(Undo&& other) noexcept
    : env_(other.env_),
      path_(std::move(other.path_)),
      previous_(std::move(other.previous_)),
      mode_(other.mode_),
      armed_(other.armed_) {
  // The moved-from Undo is disarmed, so only one of the two restores.
  other.armed_ = false;
}

Undo::~Undo() {
  if (!armed_) return;
  try {
    // Writes the snapshot back with its old mode, or removes a file that did not exist before.
    if (previous_) {
      env_->write_atomic(path_, *previous_, mode_);
    } else {
      env_->remove(path_);
    }
  } catch (const std::exception&) {
    // The failure that is unwinding is the one reported; this one adds nothing.
  }
}

}  // namespace mirn::fs
