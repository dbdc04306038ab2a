/*
 * Starts external programs with posix_spawn and collects what they write. run() builds the
 * environment, spawn attributes and file actions, spawns the program in its own process group or
 * session, polls its pipes (feeding standard input and keeping output) until the streams close or
 * the time-out passes, and finally reaps the child, ending its group where asked.
 * run_with_terminal() follows the same pattern around a pseudo-terminal, typing answers to the
 * password prompts it sees there. The helpers in the anonymous namespace serve both; pipes and
 * terminal descriptors are opened close-on-exec and held by small wrappers that close them when
 * they go out of scope.
 */
#include "common/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "common/text.h"

// The process's own environment, the base whenever Options::environment is not given.
extern char** environ;

namespace mirn::process {
namespace {

struct Pipe {
  // Index 0 is the read end, 1 the write end; -1 marks an end that is closed or was never opened.
  int fds[2] = {-1, -1};
  ~Pipe() { close_both(); }
  // Close-on-exec keeps both ends out of the child, except where a file action duplicates one onto
  // 0, 1 or 2, since a dup2 copy does not carry the flag.
  bool open() { return ::pipe2(fds, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fds[i] >= 0) ::close(fds[i]);
    fds[i] = -1;
  }
  void close_both() {
    close_end(0);
    close_end(1);
  }
};

std::vector<std::string> build_environment(const Options& options) {
  // Keyed by name: a name seen twice keeps its last value, entries without "=" are dropped, and
  // the result comes out sorted by name.
  std::map<std::string, std::string> vars;
  const auto add = [&](std::string_view entry) {
    const auto eq = entry.find('=');
    if (eq != std::string_view::npos) vars[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  };
  if (options.environment) {
    for (const auto& entry : *options.environment) add(entry);
  } else {
    for (char** e = environ; e && *e; ++e) add(*e);
  }
  for (const auto& [name, value] : options.env_changes) {
    if (value) {
      vars[name] = *value;
    } else {
      vars.erase(name);
    }
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (const auto& [name, value] : vars) out.push_back(std::string(name).append("=").append(value));
  return out;
}

// Blocks SIGPIPE in this thread while a child's input is written, so that a
// child that stops reading gives EPIPE instead of ending this process.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before the block is not the writes' doing and is left for the old
    // mask to deliver.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    // Only a SIGPIPE that arose during the block is consumed, with a zero wait, so restoring the
    // mask cannot deliver it.
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero{};
      while (sigtimedwait(&pipe_, nullptr, &zero) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
};

// The pointers point into items, so items must stay alive and unchanged while they are used; the
// trailing nullptr ends the list as exec expects.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Valid output is moved, not copied: it can be large.
std::string decoded(std::string&& raw) { return text::is_valid_utf8(raw) ? std::move(raw) : text::sanitize(raw); }

// Spawn attributes: the given group or session flag, every signal back to
// its default and none blocked, whatever the engine itself had set.
void init_spawn_attributes(posix_spawnattr_t& attr, short group_flag) {
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, group_flag | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
}

// Lets the poll loops read and write without ever blocking on one stream while another waits.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A descriptor closed at the end of its scope.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset(int next = -1) {
    if (fd >= 0) ::close(fd);
    fd = next;
  }
};

// Reads what is there on a non-blocking descriptor into out (nullptr drops
// it); false once the descriptor has reached its end or failed.
bool drain(int fd, std::string* out) {
  // 16 KiB per read; the loop runs until the descriptor has nothing more for now.
  char buf[1 << 14];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r > 0) {
      if (out) out->append(buf, static_cast<std::size_t>(r));
      continue;
    }
    // Nothing to read yet, or interrupted: the descriptor stays open.
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    // End of file or any other error.
    return false;
  }
}

bool echo_is_off(int master) {
  termios modes{};
  // Echo turned off on the terminal is taken as the sign that a secret is being read.
  return ::tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO) == 0;
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t w = ::write(fd, text.data(), text.size());
    // A full or interrupted write is tried again straight away; any other failure, or a write of
    // zero bytes, gives up silently.
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(w));
  }
}

}  // namespace

std::optional<std::filesystem::path> which(const std::string& program) {
  // An empty name finds nothing.
  if (program.empty()) return std::nullopt;
  auto executable = [](const std::filesystem::path& p) {
    struct stat st {};
    // Only a regular file this process may execute counts; a folder of that name is passed over.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (program.find('/') != std::string::npos) {
    if (executable(program)) return std::filesystem::path(program);
    return std::nullopt;
  }
  const char* path_env = std::getenv("PATH");
  // An unset PATH falls back to a fixed list of system folders.
  std::string_view dirs = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty PATH entry, as in "a::b" or a leading colon, stands for the current folder.
    std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / program;
    if (executable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

TerminalResult run_with_terminal(const TerminalOptions& options) {
  TerminalResult result;
  if (options.argv.empty()) {
    result.start_error = "empty argument vector";
    return result;
  }
  Fd master, slave;
  // O_NOCTTY keeps the master from becoming this process's own controlling terminal.
  master.fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master.fd < 0 || ::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) {
    result.start_error = std::string("pseudo-terminal: ") + std::strerror(errno);
    return result;
  }
  char slave_name[128];
  if (::ptsname_r(master.fd, slave_name, sizeof slave_name) != 0) {
    result.start_error = std::string("pseudo-terminal: ") + std::strerror(errno);
    return result;
  }
  // Our own hold on the terminal keeps the master from hanging up while the
  // child has it closed (before it opens /dev/tty and after it is done).
  slave.fd = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  Pipe out, err;
  if (slave.fd < 0 || !out.open() || !err.open()) {
    result.start_error = std::strerror(errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard input is the null device, so answers can reach it only through the
  // terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);
  // Opened after setsid() by a session leader without a terminal, the
  // slave becomes the controlling terminal.
  constexpr int kTerminalFd = 3;
  posix_spawn_file_actions_addopen(&actions, kTerminalFd, slave_name, O_RDWR, 0);
  // Closing descriptor 3 again leaves the slave as the child's controlling terminal, reachable
  // through /dev/tty, without an extra open descriptor in the program.
  posix_spawn_file_actions_addclose(&actions, kTerminalFd);
  posix_spawnattr_t attr;
  init_spawn_attributes(attr, POSIX_SPAWN_SETSID);

  std::vector<std::string> argv = options.argv;
  // Default Options: the engine's environment unchanged.
  std::vector<std::string> envp = build_environment({});
  auto c_argv = c_strings(argv);
  auto c_envp = c_strings(envp);
  // Always searched on PATH; a program not found is reported as ENOENT without a spawn.
  const auto resolved = which(argv[0]);
  pid_t pid = -1;
  const int rc =
      resolved ? posix_spawn(&pid, resolved->c_str(), &actions, &attr, c_argv.data(), c_envp.data()) : ENOENT;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.start_error = argv[0] + ": " + std::strerror(rc);
    return result;
  }
  result.started = true;
  // The parent drops its write ends so that the pipes reach end of file once the child and its
  // descendants close theirs.
  out.close_end(1);
  err.close_end(1);
  for (int fd : {master.fd, out.fds[0], err.fds[0]}) set_nonblocking(fd);

  using Clock = std::chrono::steady_clock;
  const auto prompt_window =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.prompt_timeout_seconds));
  // The prompt window is counted afresh from the start and again after every answer.
  auto deadline = Clock::now() + prompt_window;
  std::string screen;  // terminal output since the last answer; only its end matters
  std::string raw_out, raw_err;
  bool killed = false;
  auto end_group = [&] {
    // setsid made the child lead a new group whose id is its pid, so -pid reaches it and every
    // descendant still in that group.
    if (!killed) ::kill(-pid, SIGKILL);
    killed = true;
  };
  int status = 0;
  bool exited = false;
  while (!exited) {
    const bool waiting_for_prompt = result.answered < options.answers.size();
    // The test applies to output since the last answer only, because screen is cleared after each
    // one.
    const bool prompt_shown = screen.size() >= 2 && screen.compare(screen.size() - 2, 2, ": ") == 0;
    if (prompt_shown && echo_is_off(master.fd) && !killed) {
      // A prompt with every answer used up ends the group rather than leaving the program waiting.
      if (!waiting_for_prompt) {
        result.extra_prompt = true;
        end_group();
      } else {
        // The answer and a line feed are written to the master as though typed at the keyboard.
        write_all(master.fd, options.answers[result.answered++] + "\n");
        screen.clear();
        deadline = Clock::now() + prompt_window;
      }
    }
    // The time-out applies only while answers remain; after the last one the program may run as
    // long as it needs.
    if (waiting_for_prompt && !killed && Clock::now() >= deadline) {
      result.timed_out = true;
      end_group();
    }
    std::vector<pollfd> fds{{master.fd, POLLIN, 0}};
    if (out.fds[0] >= 0) fds.push_back({out.fds[0], POLLIN, 0});
    if (err.fds[0] >= 0) fds.push_back({err.fds[0], POLLIN, 0});
    // A prompt may be shown a moment before echo goes off: look again soon.
    const bool streams_done = out.fds[0] < 0 && err.fds[0] < 0;
    const int wait_ms = prompt_shown || streams_done ? 5 : 100;
    if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) break;
    drain(master.fd, &screen);
    // Past 4096 bytes only the last two are kept, which is all the ": " test looks at.
    if (screen.size() > 4096) screen.erase(0, screen.size() - 2);
    // A stream that ends or fails is closed and leaves the poll set.
    if (out.fds[0] >= 0 && !drain(out.fds[0], &raw_out)) out.close_end(0);
    if (err.fds[0] >= 0 && !drain(err.fds[0], &raw_err)) err.close_end(0);
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // Reaped, or waitpid failed for good: the loop ends either way.
    if (done == pid || (done < 0 && errno != EINTR)) exited = true;
  }
  // The child's streams may still hold its last words.
  if (out.fds[0] >= 0) drain(out.fds[0], &raw_out);
  if (err.fds[0] >= 0) drain(err.fds[0], &raw_err);
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  // Terminal output is never returned, and the pipes' output is always sanitized; there is no raw
  // option here.
  result.out = text::sanitize(raw_out);
  result.err = text::sanitize(raw_err);
  return result;
}

// SIGTERM to a group, a moment for it to end, then SIGKILL for what is left.
// The leader is not reaped yet, so the group's number cannot have been reused.
void end_process_group(pid_t pgid, int pidfd, bool leader_running) {
  ::kill(-pgid, SIGTERM);
  // The pidfd becomes readable when the leader exits, so the wait can end early; with no pidfd, or
  // the leader already gone, a fixed 100 ms is given. The SIGKILL afterwards reaches only members
  // still alive.
  if (leader_running && pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    ::poll(&p, 1, 2000);
  } else {
    ::usleep(100'000);
  }
  ::kill(-pgid, SIGKILL);
}

Result run(const Options& options) {
  Result result;
  if (options.argv.empty()) {
    result.start_error = "empty argument vector";
    return result;
  }
  // feed means a standard input pipe, capture means output pipes; unused pipes stay unopened with
  // -1 ends that every later check skips.
  const bool feed = options.input == Input::kData;
  const bool capture = !options.discard_output;
  Pipe in, out, err;
  // errno is still the failing pipe2's.
  if ((feed && !in.open()) || (capture && (!out.open() || !err.open()))) {
    result.start_errno = errno;
    result.start_error = std::strerror(errno);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed) {
    posix_spawn_file_actions_adddup2(&actions, in.fds[0], 0);
  } else if (options.input == Input::kNull) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out.fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // The folder change happens in the child only; the engine's own working folder is untouched.
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
  posix_spawnattr_t attr;
  // Own process group, so a time-out can end the program and its children;
  // a detached program leads a session (and so a group) of its own.
  init_spawn_attributes(attr, options.detach ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's pid its group id, which every kill(-pid, ...) below relies on.
  if (!options.detach) posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> argv = options.argv;
  std::vector<std::string> envp = build_environment(options);
  auto c_argv = c_strings(argv);
  auto c_envp = c_strings(envp);
  // An explicit program skips the PATH search entirely.
  const auto resolved = options.program ? options.program : which(argv[0]);
  pid_t pid = -1;
  // A program not found is reported as ENOENT, just as a failed spawn would be.
  int rc = resolved ? posix_spawn(&pid, resolved->c_str(), &actions, &attr, c_argv.data(), c_envp.data()) : ENOENT;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    result.start_errno = rc;
    result.start_error = argv[0] + ": " + std::strerror(rc);
    return result;
  }
  result.started = true;
  result.pid = pid;
  // Lets a time-out wait for the child's end without polling at intervals.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // The parent keeps only its own ends, so end of file on out and err means every holder of the
  // child's ends has closed them.
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);

  // Held until the function returns, covering every write to the child's input.
  const SigpipeBlock sigpipe_block;
  std::string_view pending_in = options.stdin_data;
  // Nothing to feed: the child sees end of file at once.
  if (pending_in.empty()) in.close_end(1);
  std::string raw_out, raw_err;
  for (int fd : {in.fds[1], out.fds[0], err.fds[0]})
    if (fd >= 0) set_nonblocking(fd);

  using Clock = std::chrono::steady_clock;
  // Without a time-out the deadline never comes and the waits are unbounded.
  const auto deadline = options.timeout_seconds
                            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(*options.timeout_seconds))
                            : Clock::time_point::max();
  char buf[1 << 16];
  // Whether the group has been ended after the leader's exit (end_group).
  bool group_ended = false;
  // Runs while any stream is open; a child that closes all three early goes straight to the
  // reaping loop.
  while (out.fds[0] >= 0 || err.fds[0] >= 0 || in.fds[1] >= 0) {
    std::vector<pollfd> fds;
    if (out.fds[0] >= 0) fds.push_back({out.fds[0], POLLIN, 0});
    if (err.fds[0] >= 0) fds.push_back({err.fds[0], POLLIN, 0});
    if (in.fds[1] >= 0) fds.push_back({in.fds[1], POLLOUT, 0});
    // A member of the group may hold the pipes long after the leader ends.
    if (options.end_group && !group_ended && pidfd >= 0) fds.push_back({pidfd, POLLIN, 0});
    int wait_ms = -1;
    if (options.timeout_seconds) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        result.timed_out = true;
        break;
      }
      // Waits at most a second, or what is left, so the deadline is checked at least once a
      // second.
      wait_ms = static_cast<int>(std::min<long long>(left, 1000));
    }
    const int n = ::poll(fds.data(), fds.size(), wait_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.wait_error = std::strerror(errno);
      break;
    }
    for (const auto& p : fds) {
      if (!p.revents) continue;
      // The leader has exited: the rest of the group is ended so that any member still holding a
      // pipe lets it close.
      if (p.fd == pidfd) {
        end_process_group(pid, pidfd, false);
        group_ended = true;
        continue;
      }
      if (p.fd == in.fds[1]) {
        // Writes as much as the non-blocking pipe takes; the rest waits for the next POLLOUT.
        const ssize_t w = ::write(p.fd, pending_in.data(), pending_in.size());
        if (w > 0) pending_in.remove_prefix(static_cast<std::size_t>(w));
        // A hard failure such as EPIPE, from a child that stopped reading, drops the remaining
        // input and is not treated as a failure of the call.
        if (w < 0 && errno != EAGAIN && errno != EINTR) pending_in = {};
        if (pending_in.empty()) in.close_end(1);
        continue;
      }
      const ssize_t r = ::read(p.fd, buf, sizeof buf);
      if (r > 0) {
        std::string& kept = p.fd == out.fds[0] ? raw_out : raw_err;
        // Room left under the limit: with a limit of 100 and 80 bytes kept, a 16384-byte read adds
        // 20; once 100 are kept, reads go on but add nothing. Without a limit the whole read is
        // kept.
        const std::size_t room = options.output_limit
                                     ? *options.output_limit - std::min(*options.output_limit, kept.size())
                                     : static_cast<std::size_t>(r);
        kept.append(buf, std::min(room, static_cast<std::size_t>(r)));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        if (r < 0) result.wait_error = std::strerror(errno);
        if (p.fd == out.fds[0])
          out.close_end(0);
        else
          err.close_end(0);
      }
    }
    // A read failure stops the loop; the reaping loop then ends the group.
    if (!result.wait_error.empty()) break;
  }
  // Input not yet written at a time-out or failure is abandoned.
  in.close_end(1);
  // The streams may close before the program ends; the time-out still holds.
  // After a failure the group is ended too: no child outlives the call.
  int status = 0;
  for (;;) {
    // Returns without signalling or reaping; the pid is already in the result.
    if (result.timed_out && options.detach && result.wait_error.empty()) {
      result.left_running = true;
      return result;
    }
    // ending covers a time-out from either loop and any read or wait failure; without end_group
    // the group is killed outright, with no SIGTERM first.
    const bool ending = result.timed_out || !result.wait_error.empty();
    // After a time-out or failure: SIGTERM, a pause, then SIGKILL, and the blocking waitpid below
    // reaps the leader.
    if (ending && options.end_group && !group_ended) {
      end_process_group(pid, pidfd, true);
      group_ended = true;
    } else if (ending) {
      ::kill(-pid, SIGKILL);
    } else if (options.end_group && !group_ended) {
      // The leader's exit, seen without reaping it, ends the rest of the group.
      siginfo_t info{};
      // WNOWAIT leaves the exited leader unreaped, so its pid, the group's id, stays taken while
      // the group is signalled; WNOHANG under a time-out lets the loop keep checking the deadline.
      const int flags = WEXITED | WNOWAIT | (options.timeout_seconds ? WNOHANG : 0);
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, flags) == 0 && info.si_pid == pid) {
        end_process_group(pid, pidfd, false);
        group_ended = true;
      }
    }
    // Blocks while the group is being ended or when there is no time-out; otherwise only checks.
    const pid_t done = ::waitpid(pid, &status, ending || !options.timeout_seconds ? 0 : WNOHANG);
    if (done == pid) break;
    // An unrecoverable waitpid failure is recorded and the group killed.
    if (done < 0 && errno != EINTR) {
      if (result.wait_error.empty()) result.wait_error = std::strerror(errno);
      ::kill(-pid, SIGKILL);
      break;
    }
    // Still running: a deadline now passed turns into timed_out for the next pass; otherwise the
    // pidfd wait returns as soon as the leader exits, after at most a second, or a 5 ms sleep
    // stands in without one.
    if (done == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        result.timed_out = true;
      } else if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
      } else {
        ::usleep(5000);
      }
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  // exit_code stays -1 for a child ended by a signal.
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.core_dumped = WCOREDUMP(status);
  }
  // decoded moves valid UTF-8 output as it is and replaces bad bytes otherwise.
  result.out = options.raw_output ? std::move(raw_out) : decoded(std::move(raw_out));
  result.err = options.raw_output ? std::move(raw_err) : decoded(std::move(raw_err));
  return result;
}

}  // namespace mirn::process
