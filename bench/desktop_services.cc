// The desktop's own services in process, through the command table, for
// bench/desktop_services.sh to set against standard tools:
//   desktop_services status VAULT PROJECT RUNS     median ms of mirn_project_status, and its counts
//   desktop_services ocr TEXT_FILE HELPER RUNS     median ms of mirn_platform_ocr on base64 text
//   desktop_services ocr-memory TEXT_FILE HELPER   peak growth of memory for one, in KiB
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/fs.h"
#include "ipc/commands.h"
#include "median.h"

namespace {

using namespace mirn;
using bench::median_ms;
using namespace mirn::desktop;

Json call(Desktop& desktop, std::string_view command, const Json& args) {
  auto prepared = prepare_call(desktop, command, args);
  if (!prepared) {
    std::fprintf(stderr, "%.*s: refused\n", static_cast<int>(command.size()), command.data());
    std::exit(1);
  }
  auto result = prepared->second();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    std::exit(1);
  }
  return std::move(*result);
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

Context helper_context(const std::string& helper) {
  Context ctx = Context::from_process();
  ctx.env["MIRN_VISION_OCR_BIN"] = helper;
  ctx.dev_checkout_dir.clear();
  return ctx;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "status") {
    Desktop desktop(Context::from_process());
    const Json request = {{"projectId", args[2]}, {"vaultRoot", args[1]}};
    Json reply;
    const double ms = median_ms(std::stoi(args[3]), [&] { reply = call(desktop, "mirn_project_status", request); });
    std::printf("%.3f %llu %llu\n", ms, reply["indiCount"].get<unsigned long long>(),
                reply["pendingProposals"].get<unsigned long long>());
    return 0;
  }
  if ((args.size() == 4 && args[0] == "ocr") || (args.size() == 3 && args[0] == "ocr-memory")) {
    Desktop desktop(helper_context(args[2]));
    const long before = peak_kib();
    // The request as the interface hands it over: the text, held once.
    const Json request = {{"args", {{"imageBase64", fs::Env::posix().read_file(args[1])}}}};
    if (args[0] == "ocr-memory") {
      const Json result = call(desktop, "mirn_platform_ocr", request);
      std::printf("%ld\n", peak_kib() - before);
      return result["provider"] == "unavailable" ? 1 : 0;
    }
    Json result;
    const double ms = median_ms(std::stoi(args[3]), [&] { result = call(desktop, "mirn_platform_ocr", request); });
    std::printf("%.3f %s\n", ms, result["provider"].get<std::string>().c_str());
    return 0;
  }
  std::fprintf(stderr,
               "usage: desktop_services status VAULT PROJECT RUNS | ocr TEXT HELPER RUNS | ocr-memory TEXT HELPER\n");
  return 2;
}
