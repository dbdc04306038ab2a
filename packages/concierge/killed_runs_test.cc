// Bundle runs killed at a fixed point: the fake age stops halfway, the test
// kills the real engine there with SIGKILL, and the next run of the kind
// clears what the killed one left, never what a live one is using.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/testing/harness.h"
#include "concierge/fake_age.h"

// The test's own environment, copied to the engine minus the entries set there.
extern char** environ;

namespace mirn::concierge {
namespace {

namespace sfs = std::filesystem;
using ::mirn::testing::RunOptions;
using ::mirn::testing::RunResult;
using ::mirn::testing::TempDir;
using ::mirn::testing::TempVault;

// Sorted, so the results compare as lists.
std::vector<std::string> names_starting(const sfs::path& dir, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& e : sfs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct HangingRun {
  // -1 for a process not started or already reaped.
  pid_t engine = -1;
  pid_t age = -1;
};

class KilledBundleRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    v.create_project("rossi");
    // A 100000-byte file so the project has something to pack.
    v.dir().write("rossi/raw/scan.jpg", std::string(100000, 'j'));
    v.create_project("other");
    // The fake age comes first on PATH, then the system folders; TMPDIR points inside tools, so
    // scratch folders land there.
    path = testing::install_fake_age(tools).string() + ":/usr/bin:/bin";
    sfs::create_directories(tools.path() / "tmp");
  }

  RunOptions options() const {
    RunOptions o;
    // Each ordinary run gets the same PATH and TMPDIR as the hanging ones, and pw on its standard
    // input.
    o.env["PATH"] = path;
    o.env["TMPDIR"] = (tools.path() / "tmp").string();
    o.env["MIRN_PASSPHRASE_STDIN"] = "1";
    o.stdin_data = "pw\n";
    return o;
  }

  // Starts the engine and returns once the age it runs has written its
  // output and stopped.
  HangingRun start_hanging(const std::vector<std::string>& args) {
    // A FIFO of its own for each start, numbered by started.
    const sfs::path fifo = tools.path() / ("ready-" + std::to_string(++started));
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> argv = {::mirn::testing::mirn_binary().string(), "--vault-root", v.root().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--passphrase", "pw"});
    std::vector<std::string> env = {"PATH=" + path, "TMPDIR=" + (tools.path() / "tmp").string(), "FAKE_AGE_MODE=hang",
                                    "FAKE_AGE_READY=" + fifo.string()};
    for (char** e = environ; *e; ++e) {
      const std::string_view entry = *e;
      // The test's own PATH, TMPDIR, FAKE_AGE_ and MIRN_ entries are left out, so only the values
      // above reach the engine.
      if (!entry.starts_with("PATH=") && !entry.starts_with("TMPDIR=") && !entry.starts_with("FAKE_AGE_") &&
          !entry.starts_with("MIRN_"))
        env.emplace_back(entry);
    }
    std::vector<char*> argp, envp;
    for (std::string& a : argv) argp.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argp.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The engine's three standard streams all go to /dev/null.
    for (const int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    // Opened read-only and non-blocking before the spawn: such an open of a FIFO succeeds with no
    // writer yet, and age's later open for writing then finds a reader and does not block.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    HangingRun run;
    EXPECT_EQ(::posix_spawn(&run.engine, argp[0], &actions, nullptr, argp.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The time is only a guard against a test that would wait for ever.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string line;
    // Reads until age has written a whole line with its process id, the engine has ended, or the
    // guard time has passed.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      pollfd p{reader, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[64];
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n > 0) line.append(buf, static_cast<std::size_t>(n));
      }
      int status = 0;
      // An engine that ends early fails the test; engine becomes -1 so kill_run does not signal a
      // reaped id.
      if (::waitpid(run.engine, &status, WNOHANG) == run.engine) {
        ADD_FAILURE() << "the engine ended before age stopped";
        run.engine = -1;
        break;
      }
    }
    ::close(reader);
    // An empty line gives 0, which the check below reports.
    run.age = static_cast<pid_t>(std::atol(line.c_str()));
    EXPECT_GT(run.age, 0);
    return run;
  }

  static void kill_run(const HangingRun& run) {
    // The engine is killed and reaped first; age is the engine's child, not the test's, so it is
    // killed by its id without waitpid.
    if (run.engine > 0) {
      ::kill(run.engine, SIGKILL);
      ::waitpid(run.engine, nullptr, 0);
    }
    if (run.age > 0) {
      ::kill(run.age, SIGKILL);
      EXPECT_TRUE(::mirn::testing::process_ends(std::to_string(run.age)));
    }
  }

  TempVault v;
  TempDir tools;
  std::string path;
  int started = 0;
};

TEST_F(KilledBundleRuns, AKilledImportLeavesNoDecryptedCopyBehind) {
  ASSERT_EQ(v.run({"concierge", "pack", "--project", "rossi"}, options()).status, 0);
  const std::string bundle = (v.root() / "rossi-concierge-bundle.age").string();
  const auto import_as = [&](const std::string& id) {
    return v.run({"concierge", "import", "--bundle", bundle, "--project", id}, options());
  };

  const HangingRun first = start_hanging({"concierge", "import", "--bundle", bundle, "--project", "a"});
  // While the first import hangs, exactly one staging folder exists.
  const std::vector<std::string> staged = names_starting(v.root(), ".import-");
  ASSERT_EQ(staged.size(), 1u);
  const sfs::path staging = v.root() / staged[0];
  // owner_all is mode 0700.
  EXPECT_EQ(sfs::status(staging).permissions(), sfs::perms::owner_all);
  EXPECT_TRUE(sfs::is_regular_file(staging / "payload.tar"));  // the bundle, decrypted
  // The folder of an import that still runs is not taken for a leftover.
  const RunResult beside = import_as("b");
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_TRUE(sfs::exists(staging / "payload.tar"));
  kill_run(first);

  // What the killed import left goes with the next import, and with a destroy.
  const RunResult next = import_as("c");
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(names_starting(v.root(), ".import-").empty());
  // The killed import never produced project a.
  EXPECT_FALSE(sfs::exists(v.project("a")));
  kill_run(start_hanging({"concierge", "import", "--bundle", bundle, "--project", "d"}));
  // A second killed import leaves one staging folder, which the destroy below clears.
  ASSERT_EQ(names_starting(v.root(), ".import-").size(), 1u);
  const RunResult destroyed = v.run({"concierge", "destroy", "--project", "c", "--confirm", "DESTROY"});
  ASSERT_EQ(destroyed.status, 0) << destroyed.err;
  EXPECT_TRUE(names_starting(v.root(), ".import-").empty());
}

TEST_F(KilledBundleRuns, AKilledPackLeavesNoHalfBundleBehind) {
  const sfs::path out = tools.path() / "out";
  sfs::create_directories(out);
  // Both projects pack to the same name in that folder.
  const auto pack = [&](const std::string& id) {
    return v.run({"concierge", "pack", "--project", id, "--output", out.string()}, options());
  };
  // Prefix of the files an unfinished pack has in the output folder.
  const std::string temp_prefix = ".concierge-bundle.age.tmp-";

  const HangingRun first = start_hanging({"concierge", "pack", "--project", "rossi", "--output", out.string()});
  // The hanging pack has exactly one such file.
  ASSERT_EQ(names_starting(out, temp_prefix).size(), 1u);
  const RunResult beside = pack("other");
  ASSERT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(names_starting(out, temp_prefix).size(), 1u);  // still in use
  kill_run(first);

  const RunResult next = pack("other");
  ASSERT_EQ(next.status, 0) << next.err;
  // An empty prefix lists everything: only the finished bundle remains.
  EXPECT_EQ(names_starting(out, ""), std::vector<std::string>{"concierge-bundle.age"});
}

}  // namespace
}  // namespace mirn::concierge
