// Black-box test harness: runs the built mirn in a temporary vault.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_fwd.h"
#include "common/project.h"

namespace mirn::testing {

using Path = std::filesystem::path;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  // Variables to set (value) or remove (nullopt) for this run.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdin_data;
  std::optional<Path> cwd;
};

// The mirn program under test.
Path mirn_binary();
// A file of the external test suite (../shared/testdata/<rel>); a missing
// suite fails the test with one line naming the folder it looked in.
Path testdata(const std::string& rel);
// The GEDCOM files of the suite (.ged in any letter case), sorted.
std::vector<Path> gedcom_suite_files();

// A fresh temporary folder, removed with everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const Path& path() const { return path_; }
  // Writes a file below the folder (parents created) and returns its path.
  Path write(const std::string& rel, const std::string& bytes) const;

 private:
  Path path_;
};

// Runs a given copy of the program, as run_mirn does.
RunResult run_binary(const Path& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Runs mirn with exactly these arguments. MIRN_VAULT_ROOT is removed unless
// options.env sets it, and HOME points at a temporary folder.
RunResult run_mirn(const std::vector<std::string>& args, const RunOptions& options = {});

// A stand-alone program's run beside the same command line through mirn
// (label names the case): both end with status and print the same output.
// A failure prints the same standard error; otherwise err_line is how the
// program's last line of standard error begins ("share build: error: ..."
// for a usage error, after the program's usage) and mirn's ends in the same
// message after its own level names.
void expect_runs_alike(const std::string& label, const RunResult& alone, const RunResult& engine, int status,
                       const std::string& err_line);

// Whether this program, and the engine built with it, carries the address
// sanitizer: its shadow memory and quarantine then make up most of a run's
// memory, so bounds on memory speak of the plain build only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
#else
inline constexpr bool kAddressSanitized = false;
#endif

// A temporary vault; run() puts "--vault-root <root>" before the arguments.
class TempVault {
 public:
  TempVault();
  const Path& root() const { return dir_.path(); }
  Path project(const std::string& id) const { return root() / id; }
  // The same vault for in-process calls of the engine's operations.
  Vault handle(fs::Env& env = fs::Env::posix()) const;
  RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const;
  // As run(), and the run's peak resident memory in KiB: what a run costs,
  // measured without timing it.
  std::pair<RunResult, long> run_measuring_memory(const std::vector<std::string>& args,
                                                  const RunOptions& options = {}) const;
  // Runs "project new id" and fails the test when it does not succeed.
  void create_project(const std::string& id) const;
  // Starts one run per argument list at once and waits for all of them: the
  // results in the order of the lists.
  std::vector<RunResult> run_together(const std::vector<std::vector<std::string>>& runs,
                                      const RunOptions& options = {}) const;
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// Where a StoppedRun stops: at the first rename whose destination path holds
// rename_to, after it (the file is in place) or before it (its temporary
// file is written and not yet renamed).
struct StopAt {
  std::string rename_to;
  bool before = false;
};

// A real mirn run in a vault that stops itself at one point of its work, for
// tests of what a crash at exactly that point leaves: the test then kills it
// with SIGKILL, or lets it go on. The stop comes from a library preloaded
// into the run, so nothing in the engine itself can stop it.
class StoppedRun {
 public:
  // Starts the run and waits until it stops there or ends.
  StoppedRun(const TempVault& vault, const std::vector<std::string>& args, const StopAt& at,
             const RunOptions& options = {});
  ~StoppedRun();  // kills a run still going
  StoppedRun(const StoppedRun&) = delete;
  StoppedRun& operator=(const StoppedRun&) = delete;

  // False when it ended without reaching the point; result() says how.
  bool stopped() const { return stopped_; }
  // Ends it with SIGKILL where it stands.
  void kill();
  // Lets it go on to its end and returns what it did.
  RunResult resume();
  // The status and output of a run that has ended.
  RunResult result() const;

 private:
  void reap();

  TempDir dir_;  // its output and its home
  int pid_ = -1;
  bool running_ = false;
  bool stopped_ = false;
  int status_ = -1;
};

std::string read_file(const Path& path);

// The lines of a text without their line feeds.
std::vector<std::string> lines_of(const std::string& text);

// The member names of a JSON object in their order (empty for any other value).
std::vector<std::string> keys_of(const Json& object);

// The message of the engine failure that fn raises, or "<no failure>".
std::string failure_of(const std::function<void()>& fn);

// Whether the process has ended (gone, or a zombie left for its parent):
// a killed process takes a moment to die, so this waits up to 30 s for it.
bool process_ends(const std::string& pid);

// Sets (value) or removes (nullopt) a variable of this process's environment
// and restores the previous state at destruction; for in-process tests.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace mirn::testing
