// Private temporary folders for plain payloads on disk and descriptor
// helpers of the bundle operations.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mirn::concierge {

// A descriptor closed at the end of its scope.
struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int f) : fd(f) {}
  UniqueFd(UniqueFd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~UniqueFd();
};

// A fresh folder (mode 0700) in the temporary folder, removed with
// everything in it at destruction.
class Scratch {
 public:
  explicit Scratch(const std::string& prefix);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // A new empty file of mode 0600 inside.
  std::filesystem::path new_file(const std::string& name) const;
  // The same, open for writing. Scratch files are never synced: they do not
  // outlive the run.
  UniqueFd create(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Writes all bytes or throws IoError naming the path.
void write_all(int fd, std::string_view bytes, const std::filesystem::path& shown);

}  // namespace mirn::concierge
