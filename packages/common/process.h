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

// Where the child's standard input comes from.
enum class Input {
  kData,     // a pipe fed with Options::stdin_data, then closed
  kNull,     // the null device
  kInherit,  // this process's own standard input
};

struct Options {
  std::vector<std::string> argv;
  // Set (value) or remove (nullopt) variables on top of the engine's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env_changes;
  std::optional<std::filesystem::path> cwd;
  std::string stdin_data;
  std::optional<double> timeout_seconds;
  // Keep out and err as received instead of replacing invalid UTF-8.
  bool raw_output = false;
  // The file to start, exactly as given: no search of PATH, and a relative
  // path stays relative. Without it argv[0] is looked up as which() does.
  std::optional<std::filesystem::path> program;
  // "NAME=value" entries that replace this process's environment as the base
  // that env_changes apply to.
  std::optional<std::vector<std::string>> environment;
  Input input = Input::kData;
  // Standard output and error go to the null device instead of pipes.
  bool discard_output = false;
  // At most this many bytes of each output stream are kept; the rest is read
  // and dropped, so a flooding program cannot fill the engine's memory.
  std::optional<std::size_t> output_limit;
  // A session of its own (setsid), apart from the engine's terminal and
  // group; at the time-out the program is left running, not ended (an opener
  // that keeps a new browser in the foreground).
  bool detach = false;
  // The program starts others that must not outlive it (a Java VM, a
  // browser): as soon as it exits, and at the time-out, its whole process
  // group is sent SIGTERM and then SIGKILL, even members that hold no pipe.
  bool end_group = false;
};

struct Result {
  bool started = false;
  std::string start_error;  // why it could not be started
  int start_errno = 0;      // the system's error number for it, when there is one
  int exit_code = -1;       // -1 when ended by a signal
  int signal = 0;
  bool core_dumped = false;
  bool timed_out = false;
  bool left_running = false;  // detached and still running at the time-out
  // The child's process id; one left running is the caller's to reap.
  int pid = 0;
  // Waiting for the child or reading its output failed (the system's text);
  // the child's process group was then killed and reaped.
  std::string wait_error;
  std::string out;  // decoded with U+FFFD for bad bytes, unless raw_output
  std::string err;
};

Result run(const Options& options);

// A program that reads secrets only from its terminal: it runs in a session
// of its own whose controlling terminal is a new pseudo-terminal, standard
// input /dev/null, output and error on pipes. Whenever its terminal output
// ends in ": " with echo off, the next answer and a line feed are typed; a
// prompt beyond the answers, or none within prompt_timeout_seconds while
// answers remain, ends its process group. What it writes to the terminal is
// discarded.
struct TerminalOptions {
  std::vector<std::string> argv;
  std::vector<std::string> answers;
  double prompt_timeout_seconds = 30;
};

struct TerminalResult : Result {
  bool extra_prompt = false;  // it asked once more than there were answers
  std::size_t answered = 0;
};

TerminalResult run_with_terminal(const TerminalOptions& options);

// The first executable file of that name on PATH (a name with "/" is taken as is).
std::optional<std::filesystem::path> which(const std::string& program);

}  // namespace mirn::process
