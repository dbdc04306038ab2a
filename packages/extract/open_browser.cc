/*
 * Opens a research link in the system browser. validate_research_https_url checks the address, and
 * the result goes to the platform opener, "open" on macOS and "xdg-open" elsewhere. The checked
 * URL is returned when the opener exits cleanly or is still running after wait_seconds; a failure
 * to start, a wait error, a signal or a nonzero status throws IoError.
 */
#include "extract/open_browser.h"

#include "common/errors.h"
#include "common/process.h"
#include "extract/research_hosts.h"

namespace mirn::extract {
namespace {

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

}  // namespace

std::string open_research_url_in_browser(std::string_view address, double wait_seconds) {
  std::string url = validate_research_https_url(address);
  // By argument vector, never a shell; detached from the engine's terminal
  // and streams, since the opener may outlive the engine.
  const process::Result r = process::run({.argv = {kOpener, url},
                                          .timeout_seconds = wait_seconds,
                                          .input = process::Input::kNull,
                                          .discard_output = true,
                                          .detach = true});
  if (!r.started) throw IoError("cannot start the system opener " + r.start_error);
  // An opener still running when the wait ends counts as success, since it runs detached.
  if (r.left_running) return url;
  if (!r.wait_error.empty()) throw IoError(std::string(kOpener) + ": " + r.wait_error);
  if (r.signal != 0) throw IoError(std::string(kOpener) + " ended by signal " + std::to_string(r.signal));
  if (r.exit_code != 0) throw IoError(std::string(kOpener) + " exited with status " + std::to_string(r.exit_code));
  return url;
}

}  // namespace mirn::extract
