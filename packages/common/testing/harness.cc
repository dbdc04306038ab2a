#include "common/testing/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/errors.h"
#include "common/fs.h"
#include "common/ids.h"
#include "common/json.h"
#include "common/paths.h"
#include "common/process.h"

namespace mirn::testing {
namespace {

// Handing standard input to a program that has already exited must fail the
// write, as it does in the engine, not end the test process.
[[maybe_unused]] const bool kIgnoreBrokenPipes = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

}  // namespace

Path mirn_binary() {
  if (const char* env = std::getenv("MIRN_TEST_BIN"); env && *env) return Path(env);
  return Path(MIRN_BIN_PATH);
}

Path testdata(const std::string& rel) {
  const Path suite(MIRN_TESTDATA_DIR);
  // Without the suite every test that reads it would fail in its own way.
  if (!std::filesystem::is_directory(suite)) {
    throw std::runtime_error("external test suite not found: " + suite.string() +
                             " (configure with -DMIRN_TESTDATA_DIR=<folder>)");
  }
  return suite / rel;
}

std::vector<Path> gedcom_suite_files() {
  std::vector<Path> files;
  for (const auto& entry : std::filesystem::directory_iterator(testdata("gedcom"))) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".ged") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  path_ = Path(base && *base ? base : "/tmp") / ("mirn-test-" + ids::uuid4_hex().substr(0, 16));
  std::filesystem::create_directories(path_);
  // Resolved, so that paths the engine resolves compare equal to it.
  path_ = std::filesystem::canonical(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ec);
  }
  std::filesystem::remove_all(path_, ec);
}

Path TempDir::write(const std::string& rel, const std::string& bytes) const {
  Path target = path_ / rel;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream(target, std::ios::binary) << bytes;
  return target;
}

RunResult run_mirn(const std::vector<std::string>& args, const RunOptions& options) {
  return run_binary(mirn_binary(), args, options);
}

RunResult run_binary(const Path& program, const std::vector<std::string>& args, const RunOptions& options) {
  static TempDir home;
  process::Options spec;
  spec.argv.push_back(program.string());
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.env_changes.emplace_back("MIRN_VAULT_ROOT", std::nullopt);
  spec.env_changes.emplace_back("HOME", home.path().string());
  for (const auto& [name, value] : options.env) spec.env_changes.emplace_back(name, value);
  spec.stdin_data = options.stdin_data;
  spec.cwd = options.cwd;
  spec.timeout_seconds = 120;
  const process::Result r = process::run(spec);
  EXPECT_TRUE(r.started) << r.start_error;
  EXPECT_FALSE(r.timed_out) << "mirn timed out";
  EXPECT_EQ(r.signal, 0) << "mirn ended by signal " << r.signal << "\n" << r.err;
  return RunResult{r.exit_code, r.out, r.err};
}

TempVault::TempVault() = default;

Vault TempVault::handle(fs::Env& env) const { return Vault(paths::resolve(root()), env); }

RunResult TempVault::run(const std::vector<std::string>& args, const RunOptions& options) const {
  std::vector<std::string> full{"--vault-root", root().string()};
  full.insert(full.end(), args.begin(), args.end());
  return run_mirn(full, options);
}

std::pair<RunResult, long> TempVault::run_measuring_memory(const std::vector<std::string>& args,
                                                           const RunOptions& options) const {
  // Python waits for the one child it starts and reads that child's peak
  // from the system; its own line goes last on standard error.
  static const std::string kMeasure =
      "import resource, subprocess, sys\n"
      "code = subprocess.call(sys.argv[1:])\n"
      "sys.stderr.write('\\npeak_kib=%d\\n' % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
      "sys.exit(code)\n";
  std::vector<std::string> full{"-c", kMeasure, mirn_binary().string(), "--vault-root", root().string()};
  full.insert(full.end(), args.begin(), args.end());
  RunResult r = run_binary("/usr/bin/python3", full, options);
  long peak = -1;
  if (const auto at = r.err.rfind("\npeak_kib="); at != std::string::npos) {
    peak = std::stol(r.err.substr(at + 10));
    r.err.resize(at);
  }
  EXPECT_GE(peak, 0) << "no peak memory reported: " << r.err;
  return {r, peak};
}

std::vector<RunResult> TempVault::run_together(const std::vector<std::vector<std::string>>& runs,
                                               const RunOptions& options) const {
  std::vector<RunResult> results(runs.size());
  std::latch ready(static_cast<std::ptrdiff_t>(runs.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();  // all start together, so that their runs overlap
      results[i] = run(runs[i], options);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return results;
}

void TempVault::create_project(const std::string& id) const {
  const RunResult r = run({"project", "new", id});
  ASSERT_EQ(r.status, 0) << r.err;
}

std::string read_file(const Path& path) { return fs::Env::posix().read_file(path); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  if (!object.is_object()) return keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

std::string failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no failure>";
}

bool process_ends(const std::string& pid) {
  for (int tries = 0; tries < 3000; ++tries) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    if (close != std::string::npos && line.compare(close + 1, 3, " Z ") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

namespace {

void set_or_remove(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  set_or_remove(name_, value);
}

ScopedEnv::~ScopedEnv() { set_or_remove(name_, previous_); }

}  // namespace mirn::testing
