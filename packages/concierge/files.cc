/*
 * Makes private scratch folders under $TMPDIR, or /tmp when it is unset or empty, and creates and
 * writes files there through owned descriptors.
 */
#include "concierge/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/errors.h"

namespace mirn::concierge {

Scratch::Scratch(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw IoError("cannot create temporary folder " + tmpl + ": " + std::strerror(errno));
  path_ = tmpl;
}

Scratch::~Scratch() {
  std::error_code ec;
  // Errors are ignored so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path Scratch::new_file(const std::string& name) const {
  // The descriptor closes as soon as create's result is dropped.
  create(name);
  return path_ / name;
}

UniqueFd Scratch::create(const std::string& name) const {
  const std::filesystem::path file = path_ / name;
  // O_EXCL and O_NOFOLLOW make the open fail if the name already exists, even as a symbolic link.
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.fd < 0) throw IoError("cannot create " + file.string() + ": " + std::strerror(errno));
  return fd;
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& shown) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Interrupted writes are retried; a partial write resumes after the bytes written.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError("cannot write " + shown.string() + ": " + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

UniqueFd::~UniqueFd() {
  if (fd >= 0) ::close(fd);
}

}  // namespace mirn::concierge
