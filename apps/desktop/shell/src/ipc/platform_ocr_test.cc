/*
 * Tests the helper's lookup order, the removal of the temporary image, the exit status text and
 * the timeout setting. The helpers are shell scripts that echo a JSON reply naming their own path
 * as the provider. The fixture gives each test a private runtime folder, and after every call the
 * image folder there must be absent or empty. The provider checks only hold because helpers are
 * added from lowest to highest precedence.
 */
#include "ipc/platform_ocr.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "common/base64.h"
#include "common/fs.h"
#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::TempDir;

class HelperLookup : public ::testing::Test {
 protected:
  TempDir dir;
  Context ctx = testing::test_context(dir);
  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "run");
    ::chmod((dir.path() / "run").c_str(), 0700);
    // Points the runtime folder at a 0700 folder in the temp dir, which is where no_images_left
    // looks for leftover images.
    ctx.env["XDG_RUNTIME_DIR"] = (dir.path() / "run").native();
  }
  // A helper that names itself as the provider.
  Path helper(const std::string& rel) {
    // The reply's provider is rel, so recognise().provider tells which candidate actually ran.
    return testing::write_executable(
        dir, rel, "#!/bin/sh\necho '{\"text\":\"t\",\"provider\":\"" + rel + "\",\"confidence_notes\":[]}'\n");
  }
  PlatformOcrResult recognise() { return run_platform_ocr(ctx, PlatformOcrArgs{std::nullopt, "aGVsbG8="}); }
  bool no_images_left() {
    const Path folder = dir.path() / "run" / "mirn" / "mirn-platform-ocr";
    return !fs::Env::posix().is_directory(folder) || std::filesystem::is_empty(folder);
  }
};

TEST_F(HelperLookup, SettingThenSidecarsNeverThePath) {
  // Nothing anywhere, not even on PATH.
  helper("path/mirn-vision-ocr");
  ctx.env["PATH"] = (dir.path() / "path").native();
  // With PATH holding a helper and no other candidate, the result is still the not-found reply, so
  // PATH is never searched.
  EXPECT_EQ(recognise().to_json(), json::parse(R"({"text": "", "provider": "unavailable", "confidence_notes":
      ["Vision OCR sidecar not found", "build with: bash tools/vision-ocr/build.sh", "or set MIRN_VISION_OCR_BIN"]})"));
  EXPECT_TRUE(no_images_left());

  // The checkout's binaries folder, the triple form last.
  ctx.dev_checkout_dir = dir.path() / "checkout";
  // Each helper written below outranks every one before it: checkout triple, checkout plain name,
  // app/binaries triple, app triple, app/binaries plain name, then app plain name.
  const std::string triple = "mirn-vision-ocr-" + std::string(target_triple());
  helper("checkout/binaries/" + triple);
  EXPECT_EQ(recognise().provider, "checkout/binaries/" + triple);
  helper("checkout/binaries/mirn-vision-ocr");
  EXPECT_EQ(recognise().provider, "checkout/binaries/mirn-vision-ocr");
  // Beside the desktop before the checkout.
  ctx.executable_dir = dir.path() / "app";
  helper("app/binaries/" + triple);
  EXPECT_EQ(recognise().provider, "app/binaries/" + triple);
  helper("app/" + triple);
  EXPECT_EQ(recognise().provider, "app/" + triple);
  helper("app/binaries/mirn-vision-ocr");
  EXPECT_EQ(recognise().provider, "app/binaries/mirn-vision-ocr");
  helper("app/mirn-vision-ocr");
  EXPECT_EQ(recognise().provider, "app/mirn-vision-ocr");

  // A setting that names no program is passed over without a word.
  for (const std::string& bin :
       {std::string(), (dir.path() / "nothing").native(), dir.write("plain", "x").native(), dir.path().native()}) {
    ctx.env["MIRN_VISION_OCR_BIN"] = bin;
    EXPECT_EQ(recognise().provider, "app/mirn-vision-ocr") << bin;
  }
  ctx.env["MIRN_VISION_OCR_BIN"] = helper("own/helper").native();
  EXPECT_EQ(recognise().provider, "own/helper");

  // The script's interpreter is missing, so exec fails with ENOENT; the note reports the spawn
  // failure, and the image is still removed.
  ctx.env["MIRN_VISION_OCR_BIN"] = testing::write_executable(dir, "bad", "#!/no/such/interpreter\n").native();
  EXPECT_EQ(recognise().confidence_notes,
            std::vector<std::string>{"spawn Vision OCR failed: No such file or directory"});
  EXPECT_TRUE(no_images_left());
}

TEST_F(HelperLookup, AnImageThatCannotBeWrittenWholeLeavesNothing) {
  helper("app/mirn-vision-ocr");
  ctx.executable_dir = dir.path() / "app";
  // Writes beyond 64 KiB fail in this process for the length of the call.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 64 * 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // 100 KiB of decoded bytes passes the 64 KiB file size limit, so the temporary image can be
  // written only in part.
  const PlatformOcrResult result =
      run_platform_ocr(ctx, PlatformOcrArgs{std::nullopt, base64::encode(std::string(100 * 1024, 'x'))});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result.confidence_notes, std::vector<std::string>{"ocr temp write: File too large"});
  EXPECT_TRUE(no_images_left());
}

TEST(HelperExit, StatusTextAndTimeOutSetting) {
  process::Result run;
  run.exit_code = 3;
  EXPECT_EQ(exit_status_text(run), "exit status: 3");
  run.exit_code = -1;
  run.signal = 11;
  run.core_dumped = true;
  EXPECT_EQ(exit_status_text(run), "signal: 11 (SIGSEGV) (core dumped)");
  run.signal = 9;
  run.core_dumped = false;
  EXPECT_EQ(exit_status_text(run), "signal: 9 (SIGKILL)");

  TempDir dir;
  Context ctx = testing::test_context(dir);
  // Only a positive whole number is taken; zero, negative, fractional, empty and too-large values
  // fall back to 120.
  for (const auto& [value, seconds] : std::vector<std::pair<std::string, unsigned>>{
           {"5", 5}, {"0", 120}, {"-1", 120}, {"1.5", 120}, {"", 120}, {"9999999999", 120}}) {
    ctx.env["MIRN_VISION_OCR_TIMEOUT"] = value;
    EXPECT_EQ(vision_ocr_timeout_seconds(ctx), seconds) << value;
  }
}

}  // namespace
}  // namespace mirn::desktop
