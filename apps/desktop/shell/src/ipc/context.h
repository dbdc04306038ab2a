// What the desktop's services read of the world, handed in instead of read
// from globals: tests build their own, so threaded tests never need setenv.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn::desktop {

using Path = std::filesystem::path;

class FileDialog;

// How long a child may run before the desktop stops waiting for it.
struct Waits {
  // An opener still running counts as opened (it may hold a browser).
  std::chrono::milliseconds opener{10'000};
  // A development runner that does not answer its help probe is broken.
  std::chrono::milliseconds help_probe{20'000};
};

struct Context {
  // The environment, raw bytes as the process received them.
  std::map<std::string, std::string, std::less<>> env;
  // The desktop's own working folder.
  Path cwd;
  // The folder of the running executable; empty when unknown.
  Path executable_dir;
  // The desktop sources inside a development checkout; empty for none.
  Path dev_checkout_dir;
  Path temp_dir;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now;
  // Seconds since the Unix epoch, with a fraction.
  std::function<double()> system_now;
  std::function<std::string()> uuid4;
  Waits waits;
  // The native open-file dialog; none where there is no window.
  std::shared_ptr<FileDialog> file_dialog;

  // The value of a variable that is set and valid UTF-8.
  std::optional<std::string> var(std::string_view name) const;
  // Whether a variable is set at all, whatever its bytes.
  bool has_var(std::string_view name) const;
  // The raw value of a set variable.
  std::optional<std::string> raw_var(std::string_view name) const;
  // "NAME=value" entries, the base environment of a child.
  std::vector<std::string> environment() const;

  // The running process: its environment, folders, clocks and random UUIDs.
  static Context from_process();
};

// This build's target triple, as sidecar names carry it.
std::string_view target_triple();
// The development checkout folder fixed at build time; empty for none.
std::string_view built_dev_checkout_dir();

}  // namespace mirn::desktop
