#include "common/process.h"

#include <gtest/gtest.h>

#include <csignal>

#include "common/testing/harness.h"

namespace mirn::process {
namespace {

TEST(Process, PipesStreamsEnvironmentAndFolder) {
  testing::TempDir dir;
  Options o;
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
  const Result r = run({.argv = {"printf", "%s|", "a b", "$(echo no)", ";ls"}});
  EXPECT_EQ(r.out, "a b|$(echo no)|;ls|");
}

TEST(Process, MissingProgramIsNotStarted) {
  const Result r = run({.argv = {"mirn-no-such-program-xyz"}});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.start_error.empty());
}

TEST(Process, TimeOutEndsTheWholeGroup) {
  // The child leaves a grandchild holding the pipes; both must go.
  const Result r = run({.argv = {"sh", "-c", "sleep 30 & sleep 30"}, .timeout_seconds = 0.3});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.signal, SIGKILL);
}

TEST(Process, OutputIsDecodedWithReplacementUnlessRawIsAsked) {
  const Result r = run({.argv = {"printf", "ok\\377"}});
  EXPECT_EQ(r.out, "ok\xef\xbf\xbd");
  const Result raw = run({.argv = {"printf", "ok\\377"}, .raw_output = true});
  EXPECT_EQ(raw.out, "ok\xff");
}

}  // namespace
}  // namespace mirn::process
