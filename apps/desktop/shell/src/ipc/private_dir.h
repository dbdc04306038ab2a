// The desktop's private temporary folder for staged notes and screenshot
// images: the user's runtime folder when it is private, else a folder of
// the user's own in the system temporary folder. Files are created inside
// it through its descriptor, exclusively and readable by the user alone, so
// that no other local user can read them or plant a link in their place.
#pragma once

#include <string>
#include <string_view>

#include "ipc/context.h"
#include "ipc/expected.h"

namespace mirn::desktop {

class PrivateDir {
 public:
  PrivateDir(Path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PrivateDir();
  PrivateDir(PrivateDir&& other) noexcept;
  PrivateDir& operator=(PrivateDir&&) = delete;
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  const Path& path() const { return path_; }

  // The sub-folder of that name, created 0700 when missing, checked as the
  // folder itself is.
  Expected<PrivateDir> subdir(const std::string& name) const;

  // Creates the file (never an existing one, never through a link), mode
  // 0600, and writes all bytes; a partly written file is removed. Errors
  // carry the system's error number.
  struct Failure {
    enum class Stage { kCreate, kWrite } stage;
    int error;
  };
  Expected<void, Failure> write_new_file(const std::string& name, std::string_view bytes) const;
  void remove_file(const std::string& name) const;

 private:
  Path path_;
  int fd_ = -1;
};

// XDG_RUNTIME_DIR/mirn when XDG_RUNTIME_DIR is an absolute folder of the
// user with mode 0700, else mirn-<uid> in TMPDIR (when absolute) or /tmp.
// Errors: "temporary folder is not private: <path>" or the system's text.
Expected<PrivateDir> open_private_dir(const Context& ctx);

}  // namespace mirn::desktop
