/*
 * Tests the engine search in a temporary folder. Each test places executables, plain files or
 * links, changes the context's variables, and compares the "via program" pair or error that
 * resolve_mirn_binary reports.
 */
#include "ipc/resolve.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::TempDir;
using testing::write_executable;

class Locator : public ::testing::Test {
 protected:
  TempDir dir;
  // Two PATH folders, an app folder for sidecars, and a checkout three levels deep, so that the
  // runner's working folder is the checkout folder.
  Context ctx = testing::test_context(dir);
  void SetUp() override {
    ctx.env["PATH"] = (dir.path() / "path1").native() + ":" + (dir.path() / "path2").native();
    ctx.executable_dir = dir.path() / "app";
    ctx.dev_checkout_dir = dir.path() / "checkout/apps/desktop/shell";
    // The checkout must exist so that canonical succeeds in the runner case.
    std::filesystem::create_directories(ctx.dev_checkout_dir);
  }
  Path exe(const std::string& rel) { return write_executable(dir, rel, "#!/bin/sh\n"); }
  Path plain(const std::string& rel) { return dir.write(rel, "x"); }
  std::string via() {
    auto r = resolve_mirn_binary(ctx);
    // Turns the result into one string, "via program" or "error message", so each case compares in
    // one line.
    return r ? r->via + " " + r->program.native() : "error " + r.error();
  }
  std::string at(const std::string& rel) { return (dir.path() / rel).native(); }
};

TEST_F(Locator, FirstHitWinsInItsOrder) {
  const std::string triple = std::string(target_triple());
  // The 28 characters cover only the opening of the not-found message, so the rest of that text
  // may change without breaking the test.
  EXPECT_EQ(via().substr(0, 28), "error mirn binary not found ");
  // Candidates are added from the last place to the first, so each new one must displace the
  // previous hit.
  exe("runner/" + std::string(kDevRunnerName));
  ctx.env["PATH"] += ":" + at("runner");
  auto runner = resolve_mirn_binary(ctx);
  ASSERT_TRUE(runner);
  EXPECT_EQ(runner->via, "uv-run");
  EXPECT_EQ(runner->prefix_args, (std::vector<std::string>{"run", "mirn"}));
  EXPECT_EQ(runner->cwd, std::filesystem::canonical(dir.path() / "checkout"));
  // For this hit, the test context's HOME must be the home folder under dir.
  exe("home/.local/bin/mirn");
  EXPECT_EQ(via(), "well-known " + at("home/.local/bin/mirn"));
  exe("path2/mirn");
  EXPECT_EQ(via(), "PATH " + at("path2/mirn"));
  exe("checkout/apps/desktop/shell/binaries/mirn-" + triple);
  EXPECT_EQ(via(), "sidecar " + at("checkout/apps/desktop/shell/binaries/mirn-" + triple));
  plain("app/binaries/mirn");  // no execute bit: skipped
  exe("app/mirn-" + triple);
  EXPECT_EQ(via(), "sidecar " + at("app/mirn-" + triple));
  exe("app/mirn");
  EXPECT_EQ(via(), "sidecar " + at("app/mirn"));
  ctx.env["MIRN_BIN"] = exe("bin/engine").native();
  EXPECT_EQ(via(), "MIRN_BIN " + at("bin/engine"));
}

TEST_F(Locator, MirnBinEndsTheSearchWhenUnusable) {
  exe("app/mirn");
  // Empty text, a folder, a file without an execute bit and a missing path each end the search,
  // although the sidecar app/mirn exists.
  for (const std::string& value : {std::string(), at("app"), plain("bin/noexec").native(), at("nothing")}) {
    ctx.env["MIRN_BIN"] = value;
    EXPECT_EQ(via(), "error MIRN_BIN set but not executable: " + value);
  }
  ctx.env["MIRN_BIN"] = "\xff";  // not UTF-8: as if unset
  EXPECT_EQ(via(), "sidecar " + at("app/mirn"));
}

TEST_F(Locator, LinksKeepTheirPathAndTheHomeRule) {
  const Path target = exe("real/engine");
  std::filesystem::create_directories(dir.path() / "path1");
  std::filesystem::create_symlink(target, dir.path() / "path1/mirn");
  EXPECT_EQ(via(), "PATH " + at("path1/mirn"));
  std::filesystem::remove(dir.path() / "path1/mirn");
  // stat skips the dangling link, and USERPROFILE is ignored while HOME is set. So nothing is
  // found until HOME is erased.
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "path1/mirn");  // dangling
  exe("profile/.local/bin/mirn");
  ctx.env["USERPROFILE"] = at("profile");
  EXPECT_EQ(via().substr(0, 28), "error mirn binary not found ");
  ctx.env.erase("HOME");
  EXPECT_EQ(via(), "well-known " + at("profile/.local/bin/mirn"));
}

TEST_F(Locator, RunnerFromUvBinOrPathAndNoneWithoutACheckout) {
  plain("uv/noexec");
  exe("path2/" + std::string(kDevRunnerName));
  ctx.env["UV_BIN"] = at("uv/noexec");
  // A UV_BIN without an execute bit falls back to the runner on PATH. An executable UV_BIN then
  // wins over PATH.
  EXPECT_EQ(via(), "uv-run " + at("path2/" + std::string(kDevRunnerName)));
  ctx.env["UV_BIN"] = exe("uv/runner").native();
  EXPECT_EQ(via(), "uv-run " + at("uv/runner"));
  ctx.dev_checkout_dir = dir.path() / "no/such/checkout";
  auto r = resolve_mirn_binary(ctx);
  ASSERT_TRUE(r);
  // A missing checkout still yields the runner, with the uncanonical path as its working folder.
  EXPECT_EQ(r->cwd, dir.path() / "no/such/checkout/../../..");
  ctx.dev_checkout_dir.clear();
  // Without a checkout, the runner on PATH is not used.
  EXPECT_EQ(via().substr(0, 28), "error mirn binary not found ");
}

}  // namespace
}  // namespace mirn::desktop
