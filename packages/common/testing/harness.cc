/*
 * Test helpers for running the mirn binary and preparing its inputs. They locate the binary and
 * the external suite, make temporary folders, and run the binary with a controlled environment and
 * a timeout. They also compare a standalone run with an engine run, measure peak memory through a
 * Python wrapper, and start several runs at once. StoppedRun starts the engine under a preload
 * shim that stops it before or after a chosen rename, so a test can inspect the files mid-write,
 * then resume or kill it. Every run gets its own HOME and has MIRN_VAULT_ROOT removed, so the
 * caller's settings cannot reach it.
 */
#include "common/testing/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <map>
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
  // Runs during static initialization, before any test, and applies to the whole test process.
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

}  // namespace

Path mirn_binary() {
  // A non-empty MIRN_TEST_BIN wins over the path fixed at build time.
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
  // Reads only the top level and compares the extension case-insensitively. Sorting keeps the
  // order stable across file systems.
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
  // Letters only: a run of digits in the name reads as an identity number
  // to the redaction that some tests check on paths.
  std::string name = ids::uuid4_hex().substr(0, 16);
  // Maps '0'-'9' to 'a'-'j' and 'a'-'f' to 'k'-'p', so "3f" becomes "dp".
  for (char& c : name) c = static_cast<char>('a' + (c <= '9' ? c - '0' : c - 'a' + 10));
  // An empty TMPDIR is treated as unset.
  path_ = Path(base && *base ? base : "/tmp") / ("mirn-test-" + name);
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
  // Every error is swallowed through ec, so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

Path TempDir::write(const std::string& rel, const std::string& bytes) const {
  Path target = path_ / rel;
  std::filesystem::create_directories(target.parent_path());
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete when its path is returned.
  std::ofstream(target, std::ios::binary) << bytes;
  return target;
}

RunResult run_mirn(const std::vector<std::string>& args, const RunOptions& options) {
  return run_binary(mirn_binary(), args, options);
}

RunResult run_binary(const Path& program, const std::vector<std::string>& args, const RunOptions& options) {
  // One home folder is shared by every run in the process. It is created at the first call and
  // removed at exit.
  static TempDir home;
  process::Options spec;
  spec.argv.push_back(program.string());
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  // A nullopt value removes the variable. options.env is applied afterwards, so a test can set
  // either variable back.
  spec.env_changes.emplace_back("MIRN_VAULT_ROOT", std::nullopt);
  spec.env_changes.emplace_back("HOME", home.path().string());
  for (const auto& [name, value] : options.env) spec.env_changes.emplace_back(name, value);
  spec.stdin_data = options.stdin_data;
  spec.cwd = options.cwd;
  // Start failures, timeouts and signals are reported as test failures, but the result is still
  // returned.
  spec.timeout_seconds = 120;
  const process::Result r = process::run(spec);
  EXPECT_TRUE(r.started) << r.start_error;
  EXPECT_FALSE(r.timed_out) << "mirn timed out";
  EXPECT_EQ(r.signal, 0) << "mirn ended by signal " << r.signal << "\n" << r.err;
  return RunResult{r.exit_code, r.out, r.err};
}

void expect_runs_alike(const std::string& label, const RunResult& alone, const RunResult& engine, int status,
                       const std::string& err_line) {
  EXPECT_EQ(alone.status, status) << label << "\n" << alone.err;
  EXPECT_EQ(engine.status, status) << label << "\n" << engine.err;
  EXPECT_EQ(alone.out, engine.out) << label;
  // A status of 2 lets the error texts differ. A status of 0 also demands some output.
  if (status != 2) {
    EXPECT_EQ(alone.err, engine.err) << label;
    if (status == 0) {
      EXPECT_FALSE(alone.out.empty()) << label;
    }
  }
  if (err_line.empty()) return;
  const std::vector<std::string> alone_lines = lines_of(alone.err);
  const std::vector<std::string> engine_lines = lines_of(engine.err);
  ASSERT_FALSE(alone_lines.empty() || engine_lines.empty()) << label;
  EXPECT_TRUE(alone_lines.back().starts_with(err_line)) << label << "\n" << alone.err;
  // err_line has the form "<prefix>: error: <message>". The standalone error must begin with
  // "usage: <prefix>", and the engine's last line must contain ": error: <message>".
  const std::size_t level = err_line.find(": error: ");
  if (level == std::string::npos) return;
  EXPECT_TRUE(alone.err.starts_with("usage: " + err_line.substr(0, level))) << label << "\n" << alone.err;
  EXPECT_NE(engine_lines.back().find(err_line.substr(level)), std::string::npos) << label << "\n" << engine.err;
}

TempVault::TempVault() = default;

// The root is resolved before the Vault is built on the given environment.
Vault TempVault::handle(fs::Env& env) const { return Vault(paths::resolve(root()), env); }

RunResult TempVault::run(const std::vector<std::string>& args, const RunOptions& options) const {
  // --vault-root goes before the caller's arguments.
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
  // With -c, sys.argv[0] is "-c", so sys.argv[1:] is the mirn binary followed by its arguments.
  std::vector<std::string> full{"-c", kMeasure, mirn_binary().string(), "--vault-root", root().string()};
  full.insert(full.end(), args.begin(), args.end());
  RunResult r = run_binary("/usr/bin/python3", full, options);
  long peak = -1;
  // rfind takes the wrapper's own last line. 10 skips "\npeak_kib=", and the resize strips that
  // line from the run's error text.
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
  // The latch counts one arrival per run, so no run starts until every thread is waiting.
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

StoppedRun::StoppedRun(const TempVault& vault, const std::vector<std::string>& args, const StopAt& at,
                       const RunOptions& options) {
  std::vector<std::string> argv{mirn_binary().string(), "--vault-root", vault.root().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> env;
  // Copies the parent's environment into a sorted map, so that later entries can replace or remove
  // names.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq != std::string_view::npos) env[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
  }
  env.erase("MIRN_VAULT_ROOT");
  std::filesystem::create_directories(dir_.path() / "home");
  env["HOME"] = (dir_.path() / "home").string();
  for (const auto& [name, value] : options.env) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  // The shim learns through the environment which rename to stop at, and whether to stop before or
  // after it.
  env["LD_PRELOAD"] = MIRN_STOP_SHIM_PATH;
  env["MIRN_STOP_RENAME_TO"] = at.rename_to;
  env["MIRN_STOP_WHEN"] = at.before ? "before" : "after";
  // A sanitized engine would refuse a library loaded before its runtime.
  env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + (env["ASAN_OPTIONS"].empty() ? "" : ":") + "verify_asan_link_order=0";
  std::vector<std::string> entries;
  entries.reserve(env.size());
  for (const auto& [name, value] : env) {
    std::string& entry = entries.emplace_back(name);
    entry += '=';
    entry += value;
  }
  // Everything the child needs is made before the fork.
  std::vector<char*> child_argv;
  child_argv.reserve(argv.size() + 1);
  for (std::string& a : argv) child_argv.push_back(a.data());
  child_argv.push_back(nullptr);
  std::vector<char*> child_env;
  child_env.reserve(entries.size() + 1);
  for (std::string& e : entries) child_env.push_back(e.data());
  child_env.push_back(nullptr);
  const std::string out = (dir_.path() / "out").string();
  const std::string err = (dir_.path() / "err").string();
  const std::string cwd = options.cwd ? options.cwd->string() : std::string();

  pid_ = ::fork();
  if (pid_ == 0) {
    const int in_fd = ::open("/dev/null", O_RDONLY);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Any setup failure in the child exits with 127 through _exit, as does a failed execve, so
    // none of the parent's copied cleanup runs.
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
        ::dup2(err_fd, 2) < 0 || (!cwd.empty() && ::chdir(cwd.c_str()) != 0)) {
      ::_exit(127);
    }
    ::execve(child_argv[0], child_argv.data(), child_env.data());
    ::_exit(127);
  }
  if (pid_ < 0) throw std::runtime_error("cannot fork");
  running_ = true;
  // A run that neither stops nor ends is a fault of its own; the bound is
  // generous for a loaded machine.
  for (int tries = 0; tries < 12000; ++tries) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
    if (got == pid_ && WIFSTOPPED(status)) {
      stopped_ = true;
      return;
    }
    if (got == pid_) {
      running_ = false;
      // A run ended by a signal records -1.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "mirn neither stopped nor ended";
}

StoppedRun::~StoppedRun() {
  // A child still stopped or running is killed and reaped, so none outlives the test.
  if (running_) kill();
}

void StoppedRun::kill() {
  if (!running_) return;
  ::kill(pid_, SIGKILL);
  reap();
}

RunResult StoppedRun::resume() {
  if (running_) {
    ::kill(pid_, SIGCONT);
    reap();
  }
  return result();
}

void StoppedRun::reap() {
  int status = 0;
  // waitpid is retried when interrupted by a signal.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  running_ = false;
  stopped_ = false;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult StoppedRun::result() const {
  // The child wrote its output to files in dir_, so both texts are read back from there.
  return RunResult{status_, read_file(dir_.path() / "out"), read_file(dir_.path() / "err")};
}

std::string read_file(const Path& path) { return fs::Env::posix().read_file(path); }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  // Splits on '\n' without keeping terminators. A final newline adds no empty line, so "a\n\nb\n"
  // gives "a", "", "b".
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

// Only Error is caught; any other exception reaches the caller.
std::string failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.what();
  }
  return "<no failure>";
}

// Polls up to 3000 times at 10 ms, about 30 s. A missing stat file or a zombie state counts as
// ended. rfind(')') finds the end of the command name, which may itself contain spaces or ')', and
// the state follows it.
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
  // Remembers the earlier value, or none, so the destructor restores exactly that.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  set_or_remove(name_, value);
}

ScopedEnv::~ScopedEnv() { set_or_remove(name_, previous_); }

}  // namespace mirn::testing
