/*
 * Calls footprint_report directly with a 0.5 second timeout against a fake sherlock that never
 * finishes, and checks the recorded timeout outcome.
 */
#include "find/footprint.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/harness.h"

namespace mirn::find {
namespace {

TEST(Footprint, AHangingProgramIsStoppedAtTheTimeOut) {
  testing::TempVault vault;
  vault.create_project("p");
  testing::TempDir bin;
  // The script prints once, then a background sleep and the exec'd sleep both outlast the timeout.
  const auto script = bin.write("sherlock", "#!/bin/sh\necho started\nsleep 30 & exec sleep 30\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // ScopedEnv puts bin first on PATH for this test only.
  testing::ScopedEnv path("PATH", bin.path().string() + ":/usr/bin:/bin");
  const FootprintReport report = footprint_report(vault.handle().project("p"), "user_1", true, false, 0.5);
  EXPECT_EQ(report.reason, "sherlock_timeout");
  EXPECT_EQ(report.sherlock, "timeout");
  // A timeout keeps ok and skipped true and records no exit code, while argv still shows the call
  // that was started.
  EXPECT_TRUE(report.ok && report.skipped);
  EXPECT_EQ(report.argv, (std::vector<std::string>{"sherlock", "user_1", "--print-found"}));
  EXPECT_FALSE(report.exit_code);
  EXPECT_EQ(json::parse(testing::read_file(vault.project("p") / FOOTPRINT_JSON)), report.to_json());
}

}  // namespace
}  // namespace mirn::find
