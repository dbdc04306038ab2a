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
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path Scratch::new_file(const std::string& name) const {
  const std::filesystem::path file = path_ / name;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw IoError("cannot create " + file.string() + ": " + std::strerror(errno));
  ::close(fd);
  return file;
}

UniqueFd::~UniqueFd() {
  if (fd >= 0) ::close(fd);
}

}  // namespace mirn::concierge
