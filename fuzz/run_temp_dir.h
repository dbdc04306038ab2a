// A temporary folder for one run of a fuzz target, removed when the run
// ends. A run that ends by a crash or a signal cannot remove its own, so
// each run first removes the folders of earlier runs whose process is gone:
// the process id is part of the name.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace mirn::fuzzing {

class RunTempDir {
 public:
  // A folder "mirn-<target>-fuzz-<pid>-XXXXXX" in TMPDIR (else /tmp).
  explicit RunTempDir(const std::string& target) {
    namespace sfs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    const sfs::path base = tmp && *tmp ? tmp : "/tmp";
    const std::string prefix = "mirn-" + target + "-fuzz-";
    std::error_code ec;
    for (const auto& entry : sfs::directory_iterator(base, ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(prefix)) continue;
      const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) sfs::remove_all(entry.path(), ec);
    }
    std::string tmpl = (base / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~RunTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  RunTempDir(const RunTempDir&) = delete;
  RunTempDir& operator=(const RunTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace mirn::fuzzing
