// mirn-fetch-comuni: fetches the pinned comuni list into the local cache.
// Settings: MIRN_COMUNI_CACHE (the cache folder), MIRN_COMUNI_REGISTRY (the
// package registry's base address), MIRN_COMUNI_CA_FILE (a PEM trust file).
#include <csignal>
#include <string>

#include "common/errors.h"
#include "common/io.h"
#include "extract/comune.h"
#include "extract/fetch/fetch_comuni.h"

// Takes no arguments: any argument prints the usage to stderr and exits 2, because every setting
// comes from the environment.
int main(int argc, char** /*argv*/) {
  using namespace mirn;
  // A closed output pipe then shows up as a failed write, which flush_all reports, instead of
  // killing the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc > 1) {
    io::err_line("usage: mirn-fetch-comuni");
    io::err_line("fetches codice-fiscale-js " + std::string(extract::CODICE_FISCALE_JS_VERSION) +
                 "'s comuni list into the cache (MIRN_COMUNI_CACHE, MIRN_COMUNI_REGISTRY, MIRN_COMUNI_CA_FILE)");
    io::flush_all();
    return 2;
  }
  int status = 0;
  try {
    const auto cache = extract::fetch_pinned_comuni();
    io::out_line("Wrote " + cache.string() + " (" + std::string(extract::CODICE_FISCALE_JS_VERSION) + ")");
    io::out_line("Cache dir: " + cache.parent_path().string());
    io::out_line("License: " + std::string(extract::COMUNI_LICENSE) +
                 " — do not vendor into the kit tree; cite upstream.");
  } catch (const extract::ComuniFetchError& e) {
    // ComuniFetchError is caught before Error, its base, so the failure's own name() is printed
    // rather than the generic kind name.
    io::err_line(std::string(e.name()) + ": " + e.what());
    status = 1;
  } catch (const Error& e) {
    io::err_line(std::string(e.kind_name()) + ": " + e.what());
    status = 1;
  } catch (const std::exception& e) {
    io::err_line(std::string("error: ") + e.what());
    status = 1;
  }
  // A failed flush turns success into status 1 but keeps the status of an earlier failure.
  if (!io::flush_all() && status == 0) status = 1;
  return status;
}
