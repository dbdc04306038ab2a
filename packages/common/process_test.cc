/*
 * Exercises run() and run_with_terminal() against real programs (sh, bash, printf and coreutils),
 * each test spawning one or more children and checking the Result fields it cares about. Temporary
 * folders and the line, file and process helpers come from the testing harness. kAsker is a bash
 * script that prompts on /dev/tty the way a passphrase reader does, and digest8 computes the short
 * hash it prints, so answers can be checked without appearing in the output.
 */
#include "common/process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/hash.h"
#include "common/testing/harness.h"

namespace mirn::process {
namespace {

TEST(Process, PipesStreamsEnvironmentAndFolder) {
  testing::TempDir dir;
  Options o;
  // Reads the fed line, prints the changed variables, the working folder and a standard error
  // line, then exits 3; HOME is removed, so ${HOME:-unset} expands to unset.
  o.argv = {"sh", "-c", "read line; echo \"in=$line env=$MIRN_X gone=${HOME:-unset}\"; pwd; echo oops >&2; exit 3"};
  o.env_changes = {{"MIRN_X", "set"}, {"HOME", std::nullopt}};
  o.cwd = dir.path();
  o.stdin_data = "hello\n";
  const Result r = run(o);
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "in=hello env=set gone=unset\n" + dir.path().string() + "\n");
  EXPECT_EQ(r.err, "oops\n");
}

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
  // printf repeats its format for each argument, so every argument comes back whole, followed by
  // "|".
  const Result r = run({.argv = {"printf", "%s|", "a b", "$(echo no)", ";ls"}});
  EXPECT_EQ(r.out, "a b|$(echo no)|;ls|");
}

TEST(Process, MissingProgramIsNotStarted) {
  // which() finds nothing, so no spawn is tried.
  const Result r = run({.argv = {"mirn-no-such-program-xyz"}});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.start_error.empty());
}

TEST(Process, TimeOutEndsTheWholeGroup) {
  // The child leaves a grandchild holding the pipes; both must go.
  const Result r = run({.argv = {"sh", "-c", "sleep 30 & sleep 30"}, .timeout_seconds = 0.3});
  EXPECT_TRUE(r.timed_out);
  // No end_group, so the group is killed outright and the leader dies of SIGKILL.
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(Process, EndGroupEndsWhatTheProgramLeftRunning) {
  // One member holds the pipes, one holds none; neither outlives the call.
  const char* script = "sleep 30 & echo $!; sleep 30 >/dev/null 2>&1 </dev/null & echo $!";
  // The shell exits 0 right after printing both background pids; its exit alone, seen on the
  // pidfd, ends the group long before the 60-second time-out.
  const Result r = run({.argv = {"sh", "-c", script}, .timeout_seconds = 60, .end_group = true});
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  const std::vector<std::string> pids = testing::lines_of(r.out);
  ASSERT_EQ(pids.size(), 2u) << r.out;
  for (const std::string& pid : pids) EXPECT_TRUE(testing::process_ends(pid)) << pid;

  // At the time-out the group is asked to end before it is killed.
  const Result slow =
      run({.argv = {"sh", "-c", "trap 'exit 7' TERM; sleep 30 & wait"}, .timeout_seconds = 3, .end_group = true});
  // The trap turns the group's SIGTERM into exit 7, which shows only if SIGTERM comes before
  // SIGKILL.
  EXPECT_TRUE(slow.timed_out);
  EXPECT_EQ(slow.exit_code, 7);
}

TEST(Process, OutputIsDecodedWithReplacementUnlessRawIsAsked) {
  // Byte 0xFF is not valid UTF-8 and becomes U+FFFD, encoded as EF BF BD.
  const Result r = run({.argv = {"printf", "ok\\377"}});
  EXPECT_EQ(r.out, "ok\xef\xbf\xbd");
  const Result raw = run({.argv = {"printf", "ok\\377"}, .raw_output = true});
  EXPECT_EQ(raw.out, "ok\xff");
}

TEST(Process, ExplicitProgramIsRunAsGiven) {
  testing::TempDir dir;
  const auto script = dir.write("tool", "#!/bin/sh\necho \"$0 $*\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // A relative program is taken against the working folder, never PATH.
  Result r = run({.argv = {"shown-name", "a"}, .cwd = dir.path(), .program = "./tool"});
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.out, "./tool a\n");
  // With no file named sh in the working folder, the spawn fails with ENOENT.
  r = run({.argv = {"sh"}, .program = "sh"});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.start_errno, ENOENT);
}

TEST(Process, InputSourcesAndDiscardedOutput) {
  // With the null device as input, cat ends at once.
  EXPECT_EQ(run({.argv = {"sh", "-c", "cat; echo end"}, .input = Input::kNull}).out, "end\n");
  const Result discarded = run({.argv = {"sh", "-c", "echo out; echo err >&2; exit 4"}, .discard_output = true});
  EXPECT_EQ(discarded.exit_code, 4);
  EXPECT_EQ(discarded.out + discarded.err, "");
  // The environment base can be replaced whole.
  const Result env = run({.argv = {"sh", "-c", "echo \"${HOME:-none} $A $B\""},
                          .env_changes = {{"B", "2"}},
                          .environment = std::vector<std::string>{"A=1", "PATH=/usr/bin:/bin"}});
  // HOME is absent from the replacement base; A comes from the base and B from env_changes.
  EXPECT_EQ(env.out, "none 1 2\n");
}

TEST(Process, ChildClosingItsInputEarlyIsNoFailure) {
  // 8 MiB cannot sit in the pipe: the writer sees the reader go.
  const Result r = run({.argv = {"sh", "-c", "exec 0<&-; echo gone"}, .stdin_data = std::string(8 << 20, 'x')});
  // The shell closes its input and exits; the write then fails with EPIPE, which only drops the
  // rest of the input.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "gone\n");
  EXPECT_TRUE(r.wait_error.empty()) << r.wait_error;
}

TEST(Process, SignalIsReported) {
  const Result r = run({.argv = {"sh", "-c", "kill -9 $$"}});
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_FALSE(r.core_dumped);
}

TEST(Process, ArgumentOverTheSystemLimitIsNotStarted) {
  // A single 200 KiB argument is over the kernel's limit for one argument string, so posix_spawn
  // fails with E2BIG.
  const Result r = run({.argv = {"true", std::string(200 * 1024, 'a')}});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.start_errno, E2BIG);
}

TEST(Process, OutputBeyondTheLimitIsReadAndDropped) {
  const Result r =
      run({.argv = {"sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' x; echo done >&2"}, .output_limit = 100});
  // All 3,000,000 bytes are read but only the first 100 kept; standard error is still read in
  // full.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, std::string(100, 'x'));
  EXPECT_EQ(r.err, "done\n");
}

TEST(Process, DetachedProgramLeadsItsOwnSessionAndOutlivesTheTimeOut) {
  testing::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  // The script's $0 is the pid file, and exec keeps the shell's pid for sleep, so the pid written
  // is the child's.
  const Result r = run({.argv = {"sh", "-c", "echo $$ > \"$0\"; exec sleep 30", pid_file.string()},
                        .timeout_seconds = 2,
                        .input = Input::kNull,
                        .discard_output = true,
                        .detach = true});
  EXPECT_TRUE(r.timed_out);
  EXPECT_TRUE(r.left_running);
  const pid_t pid = std::stoi(testing::read_file(pid_file));
  // A session leader's session id equals its pid.
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_EQ(r.pid, pid);
  // Left running, the child is the test's to kill and reap.
  EXPECT_EQ(::kill(pid, SIGKILL), 0);
  ::waitpid(pid, nullptr, 0);

  const Result quick = run({.argv = {"true"}, .timeout_seconds = 10, .detach = true});
  // A detached program that ends before the time-out is reaped like any other.
  EXPECT_FALSE(quick.left_running);
  EXPECT_EQ(quick.exit_code, 0);
}

// Asks on its terminal like a passphrase prompt does: the prompt first, then
// echo off, then one line; prints a digest of each answer on standard output.
const char* kAsker = R"(exec 3<>/dev/tty
for p in "$@"; do
  printf '%s: ' "$p" >&3
  stty -echo <&3
  IFS= read -r line <&3
  stty echo <&3
  printf '%s\n' "$line" | sha256sum | cut -c1-8
done
echo done >&2)";

// Matches the asker's sha256sum of the line plus its newline, cut to 8 hex digits.
std::string digest8(const std::string& text) { return hash::sha256_hex(text + "\n").substr(0, 8); }

TEST(Process, TerminalAnswersEachPromptOnceEchoIsOff) {
  // Two prompts, "Enter: " and "Confirm: ", each answered once echo is off.
  const TerminalResult r =
      run_with_terminal({.argv = {"bash", "-c", kAsker, "asker", "Enter", "Confirm"}, .answers = {"a b", "c"}});
  ASSERT_TRUE(r.started) << r.start_error;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, digest8("a b") + "\n" + digest8("c") + "\n");
  EXPECT_EQ(r.err, "done\n");
  EXPECT_EQ(r.answered, 2u);
  EXPECT_FALSE(r.extra_prompt);
}

TEST(Process, TerminalEndsAProgramThatAsksTooOftenOrNever) {
  const TerminalResult extra =
      run_with_terminal({.argv = {"bash", "-c", kAsker, "asker", "One", "Two"}, .answers = {"x"}});
  // The second prompt finds no answer left, so the group is killed.
  EXPECT_TRUE(extra.extra_prompt);
  EXPECT_EQ(extra.signal, SIGKILL);

  const TerminalResult silent =
      run_with_terminal({.argv = {"sh", "-c", "sleep 30 & sleep 30"}, .answers = {"x"}, .prompt_timeout_seconds = 0.3});
  // No prompt ever comes, so the window passes with an answer still unused.
  EXPECT_TRUE(silent.timed_out);
  EXPECT_EQ(silent.signal, SIGKILL);

  // A prompt with echo still on is not answered: the secret would show.
  const TerminalResult echoing =
      run_with_terminal({.argv = {"bash", "-c", "printf 'Name: ' >/dev/tty; read -t 1 x </dev/tty; exit 4"},
                         .answers = {"x"},
                         .prompt_timeout_seconds = 5});
  // read -t 1 times out unanswered and the script exits 4.
  EXPECT_EQ(echoing.exit_code, 4);
  EXPECT_EQ(echoing.answered, 0u);
}

}  // namespace
}  // namespace mirn::process
