/*
 * Two random-access byte sources, one in memory and one backed by a file. Both read from a given
 * offset with no shared cursor, and both return short counts only at the end.
 */
#include "concierge/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/errors.h"

namespace mirn::concierge {

// An offset at or past the end gives 0; a read that reaches the end is cut short.
std::size_t MemorySource::read_at(std::uint64_t offset, char* buf, std::size_t n) const {
  if (offset >= bytes_.size()) return 0;
  const std::size_t take = std::min<std::uint64_t>(n, bytes_.size() - offset);
  std::memcpy(buf, bytes_.data() + offset, take);
  return take;
}

FileSource::FileSource(const std::filesystem::path& path) : path_(path) {
  // O_NONBLOCK keeps opening a FIFO from hanging; the FIFO is then refused as not a regular file.
  // Every failure is reported as NotFoundError. The size is taken once, at open.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw NotFoundError("bundle not found: " + path.string());
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

// pread leaves the file offset alone. The loop stops early only at end of file, so a short count
// means the file ended.
std::size_t FileSource::read_at(std::uint64_t offset, char* buf, std::size_t n) const {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, buf + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw IoError("cannot read " + path_.string() + ": " + std::strerror(errno));
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

}  // namespace mirn::concierge
