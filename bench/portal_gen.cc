// Portal benchmarks in one process: the budget tracker against bare clock
// reads, and cassette runs against atomic writes of packets of the same size.
// Usage:
//   portal_gen budget CALLS              -> charge_ns now_ns snapshot_us
//   portal_gen cassettes VAULT N         -> ms (run_cassettes over N given tasks)
//   portal_gen adapters VAULT N          -> ms (N adapter runs: 40% fs, 30% antenati, 30% ancestry)
//   portal_gen writes DIR N BYTES        -> ms (N atomic writes of BYTES-byte packets)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/fs.h"
#include "common/json.h"
#include "common/project.h"
#include "playbook/tasks.h"
#include "portal_ancestry/ancestry.h"
#include "portal_antenati/antenati.h"
#include "portal_fs/budget.h"
#include "portal_fs/fs.h"
#include "truth/truth_store.h"

namespace {

using namespace mirn;
using Clock = std::chrono::steady_clock;

// Milliseconds elapsed on the monotonic clock since start.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int budget(long long calls) {
  // The first budget limit is set one above the number of charges the loop makes.
  portal::BudgetTracker tracker(playbook::TaskBudget{calls + 1, 1000000});
  auto start = Clock::now();
  for (long long i = 0; i < calls; ++i) tracker.charge_request();
  // Nanoseconds per charge, to be set against the next figure, the cost of a bare clock read.
  const double charge = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
  start = Clock::now();
  long long sink = 0;
  // Each clock reading is folded into sink so the loop has a result that is used.
  for (long long i = 0; i < calls; ++i) sink += Clock::now().time_since_epoch().count() & 1;
  const double now = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
  constexpr int kSnapshots = 100000;
  start = Clock::now();
  std::size_t size = 0;
  // Microseconds per snapshot, averaged over 100,000 calls; the summed sizes show each snapshot
  // returned something.
  for (int i = 0; i < kSnapshots; ++i) size += tracker.snapshot().size();
  const double snap = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / kSnapshots;
  // The sums keep the loops from being optimised away.
  if (sink < 0 || size == 0) return 1;
  std::printf("%.3f %.3f %.4f\n", charge, now, snap);
  return 0;
}

Project fresh_project(const Vault& vault) { return truth::create_project(vault, "bench"); }

// Portals cycle fs, antenati, ancestry, htr; index 5 gives task_antenati_5 with person ref @I6@.
std::vector<playbook::Task> tasks_of(std::size_t n) {
  const char* portals[] = {"fs", "antenati", "ancestry", "htr"};
  std::vector<playbook::Task> tasks;
  for (std::size_t i = 0; i < n; ++i) {
    playbook::Task t;
    t.portal = portals[i % 4];
    t.task_id = "task_" + t.portal + "_" + std::to_string(i);
    t.person_refs = {"@I" + std::to_string(i + 1) + "@"};
    // Every task carries the same query, with an empty open_urls array.
    t.query = Json{{"name", "Giovanni Rossi"}, {"place", "Bari"}, {"birth_year", 1887}, {"open_urls", Json::array()}};
    tasks.push_back(t);
  }
  return tasks;
}

int cassettes(const std::filesystem::path& root, std::size_t n) {
  const Vault vault(root);
  const Project project = fresh_project(vault);
  const std::vector<playbook::Task> tasks = tasks_of(n);
  const auto start = Clock::now();
  // Only run_cassettes is timed; the project and the task list are built before the clock starts.
  playbook::run_cassettes(project, tasks);
  std::printf("%.3f\n", ms_since(start));
  return 0;
}

int adapters(const std::filesystem::path& root, std::size_t n) {
  const Vault vault(root);
  const Project project = fresh_project(vault);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < n; ++i) {
    // Ten slots per cycle: 0 to 3 run the fs task, 4 to 6 antenati and 7 to 9 ancestry, the
    // 40/30/30 split.
    const std::size_t slot = i % 10;
    if (slot < 4) {
      playbook::Task t;
      t.portal = "fs";
      t.task_id = "task_fs_" + std::to_string(i);
      t.person_refs = {"@I1@"};
      t.query = Json{{"name", "Maria"}};
      portal::run_task(project, t);
    } else if (slot < 7) {
      portal::run_antenati(project, portal::AntenatiRun{});
    } else {
      portal::run_ancestry(project, "cassette", portal::AncestryRun{});
    }
  }
  std::printf("%.3f\n", ms_since(start));
  return 0;
}

int writes(const std::filesystem::path& dir, std::size_t n, std::size_t bytes) {
  fs::Env& env = fs::Env::posix();
  env.create_dirs(dir);
  // One body serves every write; creating the directory and the body stays outside the timed loop.
  const std::string body(bytes, 'x');
  const auto start = Clock::now();
  // Each packet gets its own file, ep_0.json, ep_1.json and so on.
  for (std::size_t i = 0; i < n; ++i) env.write_atomic(dir / ("ep_" + std::to_string(i) + ".json"), body);
  std::printf("%.3f\n", ms_since(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Failed conversions, such as std::stoul on text that is not a number, and errors from the runs
  // end with exit status 1.
  try {
    if (args.size() == 2 && args[0] == "budget") return budget(std::atoll(args[1].c_str()));
    if (args.size() == 3 && args[0] == "cassettes") return cassettes(args[1], std::stoul(args[2]));
    if (args.size() == 3 && args[0] == "adapters") return adapters(args[1], std::stoul(args[2]));
    if (args.size() == 4 && args[0] == "writes") return writes(args[1], std::stoul(args[2]), std::stoul(args[3]));
  } catch (const std::exception& e) {
    std::cerr << "portal_gen: " << e.what() << "\n";
    return 1;
  }
  // Any other argument count or mode word ends here with exit status 2.
  std::cerr << "usage: portal_gen budget CALLS | cassettes VAULT N | adapters VAULT N | writes DIR N BYTES\n";
  return 2;
}
