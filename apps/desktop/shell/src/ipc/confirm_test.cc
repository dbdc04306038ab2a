/*
 * Tests confirm tokens through a fixture whose context roots home inside a temp dir and whose
 * clock reads a plain field, so a test moves time by adding to `now`. The cases cover one-time
 * spending and the inclusive 600-second file window, against memory that never expires. They also
 * check the 5-second future slack, the refusal of group-writable files and symlinks, that consume
 * keeps the file's permission bits, and where the nonce file lives under each environment setup.
 */
#include "ipc/confirm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::TempDir;

// Puts the token under confirmToken, the member consume_confirm_token reads.
Json token_args(const std::string& token) {
  Json args = Json::object();
  args["confirmToken"] = token;
  return args;
}

// Masks off the file-type bits so results compare directly with octal modes such as 0600. A failed
// stat leaves st zeroed, giving 0.
mode_t mode_of(const Path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

class ConfirmTokens : public ::testing::Test {
 protected:
  TempDir dir;
  Context ctx = testing::test_context(dir);
  // A fixed time makes written file text exact; it appears as 1700000000.0 in
  // NonceFileReadingAndPlace.
  double now = 1'700'000'000.0;
  ConfirmStore store;
  Path file() const { return confirm_nonce_file_path(ctx); }
  void SetUp() override {
    // The lambda reads the field on every call, so a later `now += ...` changes what issue and
    // consume see.
    ctx.system_now = [this] { return now; };
  }
};

TEST_F(ConfirmTokens, IssuedOnceSpentOnce) {
  const std::string token = issue_confirm_token(ctx, store);
  // 36 characters is the hyphenated text length of a UUID.
  EXPECT_EQ(token.size(), 36u);
  // The expected path shows test_context sets HOME to dir/home.
  EXPECT_EQ(file(), dir.path() / "home" / ".mirn" / "confirm-nonces.json");
  EXPECT_EQ(mode_of(file()), 0600u);
  EXPECT_EQ(mode_of(file().parent_path()), 0700u);
  EXPECT_EQ(load_confirm_nonce_map(file()).count(token), 1u);
  EXPECT_TRUE(consume_confirm_token(ctx, store, token_args(token)));
  // The first consume removed the token from both memory and file, so a second spend finds it
  // nowhere.
  EXPECT_FALSE(consume_confirm_token(ctx, store, token_args(token)));
  EXPECT_TRUE(load_confirm_nonce_map(file()).empty());
  // A missing key, a non-string value and an empty string all become the empty token, which is
  // never issued.
  for (const char* args : {"{}", R"({"confirmToken": 5})", R"({"confirmToken": ""})"})
    EXPECT_FALSE(consume_confirm_token(ctx, store, json::parse(args))) << args;
}

// After 3600 s the file entry is pruned as stale, but the memory store has no age limit, so the
// token still counts.
TEST_F(ConfirmTokens, MemoryKeepsATokenTheFileHasExpired) {
  const std::string token = issue_confirm_token(ctx, store);
  now += 3600;
  EXPECT_TRUE(consume_confirm_token(ctx, store, token_args(token)));
}

TEST_F(ConfirmTokens, FileCarriesATokenAcrossARestartFor600Seconds) {
  const std::string fresh = issue_confirm_token(ctx, store);
  now += 1;
  const std::string stale = issue_confirm_token(ctx, store);
  ConfirmStore restarted;
  // The age bound is inclusive: at exactly 600 s old, `fresh` is still accepted.
  now += 599;  // fresh is 600 s old, stale 599 s
  EXPECT_TRUE(consume_confirm_token(ctx, restarted, token_args(fresh)));
  now += 2;
  // stale is now 601 s old and the restarted store never held it, so neither store accepts it.
  EXPECT_FALSE(consume_confirm_token(ctx, restarted, token_args(stale)));
}

TEST_F(ConfirmTokens, FutureEntriesAndForgedFilesAreNotTrusted) {
  std::filesystem::create_directories(file().parent_path());
  const auto write = [&](const std::string& text, mode_t mode) {
    std::ofstream(file()) << text;
    ::chmod(file().c_str(), mode);
  };
  ConfirmStore fresh_store;
  // future is 60 s ahead, beyond the 5 s slack, and is rejected; near is 3 s ahead, within the
  // slack.
  write(R"({"tokens":{"future":)" + std::to_string(now + 60) + R"(,"near":)" + std::to_string(now + 3) + "}}\n", 0600);
  EXPECT_FALSE(consume_confirm_token(ctx, fresh_store, token_args("future")));
  EXPECT_TRUE(consume_confirm_token(ctx, fresh_store, token_args("near")));
  // A file others may write is neither read nor rewritten.
  const std::string planted = R"({"tokens":{"planted":)" + std::to_string(now) + "}}\n";
  // 0620 sets the group-write bit, which read_trusted refuses.
  write(planted, 0620);
  EXPECT_FALSE(consume_confirm_token(ctx, fresh_store, token_args("planted")));
  std::ifstream in(file());
  // The refused file must come back byte for byte: consume did not rewrite it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), planted);
  // Nor is a link, wherever it points.
  std::filesystem::remove(file());
  const Path target = dir.write("elsewhere.json", planted);
  // Opening with O_NOFOLLOW fails on a symlink, so the link target's planted token is never read.
  std::filesystem::create_symlink(target, file());
  EXPECT_FALSE(consume_confirm_token(ctx, fresh_store, token_args("planted")));
}

TEST_F(ConfirmTokens, TheGateKeepsPermissionBitsAndCreatesNoFile) {
  const std::string token = issue_confirm_token(ctx, store);
  ::chmod(file().c_str(), 0400);
  // Issuing always writes mode 0600, whatever the file's mode was before.
  const std::string other = issue_confirm_token(ctx, store);  // rewrites 0600
  ::chmod(file().c_str(), 0644);
  EXPECT_TRUE(consume_confirm_token(ctx, store, token_args(token)));
  // Consume rewrites the file with the mode it read from it, here 0644.
  EXPECT_EQ(mode_of(file()), 0644u);
  std::filesystem::remove(file());
  EXPECT_TRUE(consume_confirm_token(ctx, store, token_args(other)));
  // With no file, the token still succeeds from memory, and consume does not create a file.
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ConfirmTokens, NonceFileReadingAndPlace) {
  std::filesystem::create_directories(file().parent_path());
  // "x" is dropped because its value is a string, not a number.
  std::ofstream(file()) << R"({"tokens": {"x": "1", "y": 2, "z": 2.5}})";
  EXPECT_EQ(load_confirm_nonce_map(file()), (std::map<std::string, double>{{"y", 2}, {"z", 2.5}}));
  for (const char* text : {"[1]", "{\"tokens\": []}", "not json", "{}"}) {
    std::ofstream(file()) << text;
    EXPECT_TRUE(load_confirm_nonce_map(file()).empty()) << text;
  }
  std::ofstream(file()) << R"({"tokens": {"x": "1"}})";
  const std::string token = issue_confirm_token(ctx, store);
  std::ifstream in(file());
  // The stale "x" entry is gone. The file is compact JSON with a trailing newline, holding only
  // the new token at `now`.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"tokens\":{\"" + token + "\":1700000000.0}}\n");
  // Surrounding spaces are trimmed off the configured path.
  ctx.env["MIRN_CONFIRM_NONCE_PATH"] = "  " + (dir.path() / "n.json").native() + "  ";
  EXPECT_EQ(file(), dir.path() / "n.json");
  // A blank override falls through to HOME, then USERPROFILE.
  ctx.env["MIRN_CONFIRM_NONCE_PATH"] = " ";
  ctx.env.erase("HOME");
  ctx.env["USERPROFILE"] = "/u";
  EXPECT_EQ(file(), Path("/u/.mirn/confirm-nonces.json"));
  ctx.env.erase("USERPROFILE");
  // With neither home variable set, the path is relative to the working folder.
  EXPECT_EQ(file(), Path(".mirn/confirm-nonces.json"));
}

}  // namespace
}  // namespace mirn::desktop
