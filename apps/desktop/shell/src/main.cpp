// mirn-desktop: the desktop application's window.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "lib/file_dialog.h"
#include "lib/registry.h"
#include "lib/shell.h"

using namespace mirn::desktop::shell;

int main(int argc, char** argv) {
  // A reader that went away is an error of that write, not the end of the app.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc > 1) {
    std::fprintf(stderr, "%s: takes no arguments (got %s)\n", kProgram, argv[1]);
    return 2;
  }
  ShellOptions options;
  options.vendor_origin = MIRN_VENDOR_ORIGIN;
#ifndef NDEBUG
  options.developer_extras = true;
  // The development server, only in debug builds and only when asked for.
  if (const char* dev = std::getenv("MIRN_DESKTOP_DEV_URL"); dev && *dev) options.dev_origin = dev;
#endif
  return run_shell(options, registry_dispatch(shell_file_dialog()));
}
