#include "common/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/ids.h"

namespace mirn::fs {
namespace {

Env* g_override = nullptr;

[[noreturn]] void fail(const std::string& what, const Path& path, int err = errno) {
  throw IoError(what + " " + path.string() + ": " + std::strerror(err));
}

void write_all(int fd, std::string_view bytes, const Path& path) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write", path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Closes a descriptor that was opened for reading.
struct ReadFd {
  int fd;
  explicit ReadFd(const Path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd < 0) fail("cannot open", path);
  }
  ~ReadFd() { ::close(fd); }
  ReadFd(const ReadFd&) = delete;
  ReadFd& operator=(const ReadFd&) = delete;

  // Fills buf as far as the file allows; returns the bytes read.
  std::size_t read_some(char* buf, std::size_t size, const Path& path) const {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd, buf + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("cannot read", path);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }
};

Path parent_or_dot(const Path& path) {
  Path parent = path.parent_path();
  return parent.empty() ? Path(".") : parent;
}

}  // namespace

std::string Env::read_file(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path);
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      fail("cannot read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

void Env::write_atomic(const Path& path, std::string_view bytes) {
  TempFile tmp(parent_or_dot(path), "." + path.filename().string() + ".tmp-");
  tmp.write(bytes);
  tmp.commit(path);
}

void Env::append(const Path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot open", path);
  try {
    write_all(fd, bytes, path);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail("cannot sync", path, err);
  }
  ::close(fd);
}

void Env::create_dirs(const Path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec && !fs::is_directory(path)) throw IoError("cannot create folder " + path.string() + ": " + ec.message());
}

Env& env() {
  static Env default_env;
  return g_override ? *g_override : default_env;
}

void set_env_for_testing(Env* replacement) { g_override = replacement; }

std::string read_file(const Path& path) { return env().read_file(path); }

std::optional<std::string> read_file_if_exists(const Path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return env().read_file(path);
}

std::optional<std::string> read_regular_file(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // The size from fstat spares a second read just to see the end.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (!failed) {
      bytes.resize(got);
      out = std::move(bytes);
    }
  }
  ::close(fd);
  return out;
}

void write_atomic(const Path& path, std::string_view bytes) { env().write_atomic(path, bytes); }
void append(const Path& path, std::string_view bytes) { env().append(path, bytes); }
void create_dirs(const Path& path) { env().create_dirs(path); }

std::string read_head(const Path& path, std::size_t max_bytes) {
  const ReadFd in(path);
  std::string out(max_bytes, '\0');
  out.resize(in.read_some(out.data(), max_bytes, path));
  return out;
}

FileStat stream_file(const Path& path, std::size_t chunk_size, const std::function<void(std::string_view)>& sink) {
  const ReadFd in(path);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) fail("cannot stat", path);
  ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const auto buf = std::make_unique_for_overwrite<char[]>(chunk_size);
  for (;;) {
    const std::size_t n = in.read_some(buf.get(), chunk_size, path);
    if (n == 0) break;
    sink(std::string_view(buf.get(), n));
    if (n < chunk_size) break;
  }
  return FileStat{static_cast<mode_t>(st.st_mode & 0777), st.st_mtim, static_cast<std::uint64_t>(st.st_size)};
}

bool is_regular_file(const Path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool is_directory(const Path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool exists(const Path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool is_symlink(const Path& path) {
  std::error_code ec;
  return std::filesystem::is_symlink(path, ec);
}

TempFile::TempFile(const Path& dir, std::string_view prefix, mode_t mode)
    : path_(dir / (std::string(prefix) + ids::uuid4_hex().substr(0, 12))) {
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd_ < 0) fail("cannot create", path_);
}

TempFile::~TempFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

void TempFile::write(std::string_view bytes) { write_all(fd_, bytes, path_); }

void TempFile::commit(const Path& target) {
  if (::fsync(fd_) != 0) fail("cannot sync", path_);
  if (::close(fd_) != 0) {
    fd_ = -1;
    fail("cannot close", path_);
  }
  fd_ = -1;
  if (::rename(path_.c_str(), target.c_str()) != 0) fail("cannot replace", target);
  committed_ = true;
  sync_dir(parent_or_dot(target));
}

void sync_dir(const Path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // best effort: the rename itself already happened
  ::fsync(fd);
  ::close(fd);
}

}  // namespace mirn::fs
