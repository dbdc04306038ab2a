// The desktop's engine bridge against a bare spawn of the engine: what the
// bridge adds to one request, in process and through the headless driver;
// the cost of building a large argument vector; memory for a large reply.
//   desktop_bridge MIRN HEADLESS WORKDIR           timings
//   desktop_bridge memory MIRN FAKE RUNS           peak memory of RUNS requests
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/process.h"
#include "ipc/allowlist.h"
#include "ipc/spawn.h"
#include "ipc/vocabulary.h"
#include "median.h"

extern char** environ;

namespace {

using namespace mirn;
using bench::median_ms;
using namespace mirn::desktop;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 300;

// Every in-process measurement uses this context, so the engine the bridge runs is the binary
// named on the command line; the checkout directory is emptied before use.
Context bench_context(const std::string& mirn) {
  Context ctx = Context::from_process();
  ctx.env["MIRN_BIN"] = mirn;
  ctx.dev_checkout_dir.clear();
  return ctx;
}

// A running driver with its standard input and output as pipes.
struct Driver {
  pid_t pid = -1;
  FILE* in = nullptr;
  FILE* out = nullptr;
  // Two pipes: the child reads to[0] as its standard input and writes from[1] as its standard
  // output, and the child closes its copies of the parent's ends. A failed pipe or spawn aborts
  // the whole benchmark.
  explicit Driver(const std::string& program) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    posix_spawn_file_actions_addclose(&actions, to[1]);
    posix_spawn_file_actions_addclose(&actions, from[0]);
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    // posix_spawn does not search PATH, so program must be a path to the driver.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copies of the child's ends. Otherwise closing `in` would never give the
    // driver end of input, and a dead driver would never give getline end of file.
    close(to[0]);
    close(from[1]);
    in = fdopen(to[1], "w");
    out = fdopen(from[0], "r");
  }
  // Only one request is ever in flight. The flush hands the line over before blocking on the
  // reply, and exactly one reply line is read. End of file or a read error returns an empty
  // string. The line must end in a newline.
  std::string ask(const std::string& line) {
    std::fputs(line.c_str(), in);
    std::fflush(in);
    char* reply = nullptr;
    size_t cap = 0;
    const ssize_t n = getline(&reply, &cap, out);
    std::string text = n > 0 ? std::string(reply, static_cast<std::size_t>(n)) : "";
    free(reply);
    return text;
  }
  // Closing `in` gives the driver end of input; waitpid then reaps it, and blocks until the driver
  // exits.
  ~Driver() {
    std::fclose(in);
    std::fclose(out);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

int timings(const std::string& mirn, const std::string& headless, const std::string& work) {
  const std::string root = work + "/absent-vault";
  // The baseline every ratio below divides by: a bare engine spawn that prints its version.
  const double spawn_ms = median_ms(kRuns, [&] { process::run({.argv = {mirn, "-V"}, .program = mirn}); });
  const double list_ms = median_ms(kRuns, [&] {
    process::run({.argv = {mirn, "--vault-root", root, "project", "list", "--json"}, .program = mirn});
  });
  const Context ctx = bench_context(mirn);
  ConfirmStore store;
  // The in-process reply is serialised, given a trailing newline and written to /dev/null, so it
  // pays the same formatting and write cost a line protocol would.
  FILE* null = std::fopen("/dev/null", "w");
  const double in_process_ms = median_ms(kRuns, [&] {
    MirnRequest request{"project.list", std::nullopt, Json::object(), root};
    const std::string reply = json::compact_raw(to_json(run_request(ctx, std::move(request), store))) + "\n";
    std::fwrite(reply.data(), 1, reply.size(), null);
  });
  std::fclose(null);
  // The driver is spawned with this process's environ, so it inherits this engine path.
  setenv("MIRN_BIN", mirn.c_str(), 1);
  double driver_ms = 0;
  {
    Driver driver(headless);
    const std::string line =
        R"({"id":1,"command":"mirn_run","args":{"req":{"cmd":"project.list","vaultRoot":")" + root + "\"}}}\n";
    // One untimed request first checks that the driver answers ok and warms it up; a bad reply
    // only prints a warning.
    if (driver.ask(line).find("\"ok\":true") == std::string::npos) std::fprintf(stderr, "driver reply not ok\n");
    driver_ms = median_ms(kRuns, [&] { driver.ask(line); });
  }
  std::printf("spawn mirn -V (three pipes): median %.3f ms\n", spawn_ms);
  std::printf("spawn mirn project list --json: median %.3f ms\n", list_ms);
  std::printf("run_request project.list in process: median %.3f ms (ratio to spawn %.2f; target <= 1.20)\n",
              in_process_ms, in_process_ms / spawn_ms);
  std::printf("headless driver serve, one in flight: median %.3f ms (ratio to spawn %.2f; target <= 1.25)\n", driver_ms,
              driver_ms / spawn_ms);

  MirnRequest checklist{"citizenship.checklist", "p1", Json::object(), "/v"};
  checklist.args = Json{
      {"pathway", "JS_JUDICIAL_1948"}, {"fromFind", true}, {"authCountry", "br"}, {"authRegime", "hague_apostille"}};
  // Every fact flag is switched on, so the argument vector is at its largest.
  for (const auto& fact : vocabulary::kFactFlags) checklist.args[std::string(fact.key)] = true;
  constexpr int kBuilds = 100000;
  std::size_t elements = 0;
  const auto t = Clock::now();
  // The sizes are summed so each build's result is used. Dividing by kBuilds gives the size of one
  // build: for example, 40 elements per build sum to 4,000,000, and 4,000,000 / 100000 = 40.
  for (int i = 0; i < kBuilds; ++i) elements += build_argv(checklist)->argv.size();
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - t).count() / kBuilds;
  std::printf("build_argv citizenship.checklist, %zu elements: %.2f us (target <= 5 us)\n", elements / kBuilds, us);
  return 0;
}

// Runs RUNS ai.pack requests against the engine given as FAKE. Only the size of the last reply is
// kept. ru_maxrss is the process's peak resident size over the whole run.
int memory(const std::string& fake, int runs) {
  const Context ctx = bench_context(fake);
  ConfirmStore store;
  std::size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    const std::string reply =
        json::compact_raw(to_json(run_request(ctx, MirnRequest{"ai.pack", "p1", Json::object(), "/v"}, store)));
    bytes = reply.size();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld %zu\n", usage.ru_maxrss, bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The memory mode needs exactly five arguments and passes the third one, FAKE, as the engine.
  // Any other count except four prints usage and exits with 2.
  if (argc == 5 && std::string(argv[1]) == "memory") return memory(argv[3], std::stoi(argv[4]));
  if (argc != 4) {
    std::fprintf(stderr, "usage: desktop_bridge MIRN HEADLESS WORKDIR | memory MIRN FAKE RUNS\n");
    return 2;
  }
  return timings(argv[1], argv[2], argv[3]);
}
