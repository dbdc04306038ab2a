#include "guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "result.h"

namespace mirn::vision_ocr::guard {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

std::atomic<bool> line_claimed{false};
static_assert(std::atomic<bool>::is_always_lock_free, "claimed from signal handlers");

// Built before the work starts: a handler may neither allocate nor format.
int out_fd = -1;
std::string timeout_line;
std::string crash_lines[kSignalCount];

bool claim() { return !line_claimed.exchange(true); }

[[noreturn]] void write_and_exit(const std::string& line) {
  if (claim()) write_all(out_fd, line);
  ::_exit(0);
}

extern "C" void on_timeout(int) { write_and_exit(timeout_line); }

extern "C" void on_fatal_signal(int sig) {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kFatalSignals[i] == sig) write_and_exit(crash_lines[i]);
  }
  ::_exit(0);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  // One handler's line is never cut short by another signal.
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

// A stack overflow must still find a stack to report on.
void use_alternate_stack() {
  static char stack[64 * 1024];
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = sizeof stack;
  sigaltstack(&alternate, nullptr);
}

}  // namespace

int take_standard_output() {
  const int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    // No standard error either: library prints go nowhere.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0 && null != STDOUT_FILENO) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
  return out;
}

void arm(int out, unsigned seconds) {
  out_fd = out;
  timeout_line = format_line(failure("vision failed: recognition timed out after " + std::to_string(seconds) + " s"));
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    crash_lines[i] =
        format_line(failure("vision failed: recognition crashed (signal " + std::to_string(kFatalSignals[i]) + ")"));
  }
  // A reader that went away must not turn the exit status into a signal.
  install(SIGPIPE, SIG_IGN, 0);
  use_alternate_stack();
  for (const int sig : kFatalSignals) install(sig, on_fatal_signal, SA_ONSTACK | SA_RESETHAND);
  install(SIGALRM, on_timeout, 0);
  ::alarm(seconds);
}

bool claim_line() {
  sigset_t timer;
  sigemptyset(&timer);
  sigaddset(&timer, SIGALRM);
  sigprocmask(SIG_BLOCK, &timer, nullptr);
  return claim();
}

}  // namespace mirn::vision_ocr::guard
