// Child processes for the external programs the engine runs: an argument
// vector (never a shell), pipes for the three streams, environment changes,
// a working folder and a time-out that ends the whole process group.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirn::process {

struct Options {
  std::vector<std::string> argv;
  // Set (value) or remove (nullopt) variables on top of the engine's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env_changes;
  std::optional<std::filesystem::path> cwd;
  std::string stdin_data;
  std::optional<double> timeout_seconds;
  // Keep out and err as received instead of replacing invalid UTF-8.
  bool raw_output = false;
};

struct Result {
  bool started = false;
  std::string start_error;  // why it could not be started
  int exit_code = -1;       // -1 when ended by a signal
  int signal = 0;
  bool timed_out = false;
  std::string out;  // decoded with U+FFFD for bad bytes, unless raw_output
  std::string err;
};

Result run(const Options& options);

// The first executable file of that name on PATH (a name with "/" is taken as is).
std::optional<std::filesystem::path> which(const std::string& program);

}  // namespace mirn::process
