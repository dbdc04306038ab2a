/*
 * read_hidden_line opens the controlling terminal, or falls back to stdin and stderr, and reads
 * one line inside an EchoOff scope. EchoOff saves the terminal modes in globals, turns echo off
 * and installs a handler for the ending signals. That handler restores the saved modes and
 * re-raises with the default action, so an interrupted prompt still leaves echo on. On the normal
 * path the destructor restores the modes and the previous handlers.
 */
#include "vault/tty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace mirn::vault {
namespace {

constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to give the terminal its echo back.
volatile sig_atomic_t g_restore_fd = -1;
termios g_saved_modes{};

// Resetting to SIG_DFL before raise ends the process as the signal normally would instead of
// re-entering this handler.
extern "C" void restore_and_reraise(int sig) {
  if (g_restore_fd >= 0) ::tcsetattr(g_restore_fd, TCSAFLUSH, &g_saved_modes);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // An interrupted write is retried; any other failure or a zero-byte write stops without an
    // error.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Reads one byte at a time so nothing past the newline is taken from the descriptor. At end of
// input a partial line is returned as is, and only an empty one becomes nullopt; a bare Enter
// gives an empty string.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

// Echo off on one terminal for the lifetime of the object.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    // If the modes cannot be read, nothing changes and g_restore_fd stays -1, which makes the
    // destructor do nothing.
    if (::tcgetattr(fd, &g_saved_modes) != 0) return;
    termios quiet = g_saved_modes;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // The fd is published before the handlers go in, so a signal arriving in between already
    // restores the saved modes.
    g_restore_fd = fd;
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) ::sigaction(kEndingSignals[i], &action, &previous_[i]);
    // active_ records whether echo was really turned off; the handlers stay installed either way
    // and the destructor puts the old ones back.
    active_ = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (g_restore_fd < 0) return;
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &g_saved_modes);
    g_restore_fd = -1;
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  bool active_ = false;
  std::array<struct sigaction, kEndingSignals.size()> previous_{};
};

}  // namespace

std::optional<std::string> read_hidden_line(std::string_view prompt) {
  // The controlling terminal, else standard input with the prompt on standard error.
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int in = tty >= 0 ? tty : STDIN_FILENO;
  const int out = tty >= 0 ? tty : STDERR_FILENO;
  std::optional<std::string> line;
  {
    EchoOff quiet(in);
    write_all(out, prompt);
    line = read_line(in);
  }
  // Written after the scope closes, so echo is back on when the newline goes out.
  write_all(out, "\n");  // the user's Enter was not echoed
  if (tty >= 0) ::close(tty);
  return line;
}

}  // namespace mirn::vault
