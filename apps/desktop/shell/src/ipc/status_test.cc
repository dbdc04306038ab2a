/*
 * Tests three things. scan_tree lists the individuals of a GEDCOM-style text with their first
 * usable name. project_status builds a reply from a project's folder in a vault. engine_status
 * finds the engine program through an environment variable, a sidecar beside the executable, or a
 * development runner. The fixtures build a Context on a fresh temporary folder for each test. The
 * engine tests write small shell scripts that play the engine or runner and record how they were
 * started.
 */
#include "ipc/status.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/fs.h"
#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::TempDir;

// The cases show the scanner's rules. Slashes around a surname are dropped and spaces are trimmed.
// CRLF endings and a missing final line feed are accepted. A NAME holding only "//" is passed over
// for the next one. An individual with no usable name gets nullopt. A record with an empty xref,
// an extra word or an indented level is ignored. Only an exact level-1 NAME under an INDI counts.
// A trailing multi-byte sequence is dropped from the name.
TEST(TreeScan, IndividualsAndTheirFirstUsableName) {
  struct Case {
    std::string tree;
    std::vector<TreePerson> people;
  };
  const std::vector<Case> cases = {
      {"0 HEAD\n0 @I1@ INDI\n1 NAME Giuseppe /Rossi/\n2 GIVN Giuseppe\n0 TRLR\n", {{"@I1@", "Giuseppe Rossi"}}},
      {"0 @I1@ INDI\r\n1 NAME Anna /Bianchi/\r\n0 TRLR\r\n", {{"@I1@", "Anna Bianchi"}}},
      {"0 @I1@INDI\n1 NAME Maria\n", {{"@I1@", "Maria"}}},  // the last line without a line feed
      {"0 @I1@ INDI  \t\n1 NAME  Carlo /Verdi/  \n", {{"@I1@", "Carlo Verdi"}}},
      {"0 @I1@ INDI\n1 NAME //\n1 NAME Second /Name/\n1 NAME Third\n", {{"@I1@", "Second Name"}}},
      {"0 @I1@ INDI\n1 SEX M\n0 @I2@ INDI\n1 NAME Lucia\n", {{"@I1@", std::nullopt}, {"@I2@", "Lucia"}}},
      {"0 @@ INDI\n1 NAME Nobody\n", {}},
      {"0 @I1@ INDI EXTRA\n1 NAME Nobody\n", {}},
      {" 0 @I1@ INDI\n1 NAME Nobody\n", {}},
      {"0 @F1@ FAM\n1 NAME Family Name\n0 @I9@ INDI\n", {{"@I9@", std::nullopt}}},
      {"0 @I1@ INDI\n 1 NAME Indented\n2 NAME Deeper\n1 NAMEX x\n", {{"@I1@", std::nullopt}}},
      {"0 @I1@ INDI\n1 NAME\n", {{"@I1@", std::nullopt}}},
      {"0 @I1@ INDI\n1 NAME Jos\xc3\xa9 /P\xc3\xa9rez/\xe2\x80\x83\n", {{"@I1@", "Jos\xc3\xa9 P\xc3\xa9rez"}}},
      {"", {}},
  };
  // Streaming the tree text makes a failing case show its input.
  for (const Case& c : cases) EXPECT_EQ(scan_tree(c.tree), c.people) << c.tree;
}

// Members initialise in declaration order, so dir must stay first: ctx and root are both built
// from it.
class ProjectStatus : public ::testing::Test {
 protected:
  TempDir dir;
  Context ctx = testing::test_context(dir);
  Path root = dir.path() / "vault";
  // On an error reply the test is marked failed and an empty Json comes back, so the caller's
  // comparisons fail instead of dereferencing an error.
  Json status(const std::string& id, const std::optional<std::string>& vault_root) {
    auto reply = project_status(ctx, id, vault_root);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? *reply : Json();
  }
};

// The pending count of 2 is traced as follows: prop_a and prop_b count once each, and prop_b's
// nested status adds nothing. The approved status, the upper-case .JSON, the .json.bak, the
// invalid UTF-8 byte in prop_f and the folder named folder.json are all skipped. @I2@ has no NAME
// and appears with a null name.
TEST_F(ProjectStatus, ReadsTheTreeAndCountsPendingProposals) {
  dir.write("vault/rossi/gedcom/truth.ged", "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME Giuseppe /Rossi/\r\n0 @I2@ INDI\r\n");
  dir.write("vault/rossi/proposals/prop_a.json", "{\n  \"status\": \"pending\"\n}\n");
  dir.write("vault/rossi/proposals/prop_b.json", R"({"status":"pending","again":{"status":"pending"}})");
  dir.write("vault/rossi/proposals/prop_c.json", "{\n  \"status\": \"approved\"\n}\n");
  dir.write("vault/rossi/proposals/prop_d.JSON", "{\n  \"status\": \"pending\"\n}\n");
  dir.write("vault/rossi/proposals/prop_e.json.bak", "{\n  \"status\": \"pending\"\n}\n");
  dir.write("vault/rossi/proposals/prop_f.json", "{\"status\": \"pending\", \"bad\": \"\xff\"}");
  std::filesystem::create_directories(root / "rossi/proposals/folder.json");
  // The padded vault root comes back trimmed in vaultRoot.
  const Json reply = status("rossi", " " + root.native() + " ");
  EXPECT_EQ(
      json::compact_raw(reply),
      R"({"hasPeople":true,"hasTruth":true,"indiCount":2,"pendingProposals":2,"people":[{"name":"Giuseppe Rossi","xref":"@I1@"},{"name":null,"xref":"@I2@"}],"projectId":"rossi","vaultRoot":")" +
          root.native() + R"("})");
}

// A missing project still succeeds, with zeros and an empty people list. A non-UTF-8 truth file
// sets hasTruth but yields no individuals, and a proposals path that is a plain file counts
// nothing.
TEST_F(ProjectStatus, MissingFilesGiveZerosAndATreeNotInUTF8NoPeople) {
  EXPECT_EQ(
      json::compact_raw(status("nobody", root.native())),
      R"({"hasPeople":false,"hasTruth":false,"indiCount":0,"pendingProposals":0,"people":[],"projectId":"nobody","vaultRoot":")" +
          root.native() + R"("})");
  dir.write("vault/latin1/gedcom/truth.ged", "0 @I1@ INDI\n1 NAME Jos\xe9\n");
  dir.write("vault/latin1/proposals", "not a folder");
  const Json reply = status("latin1", root.native());
  EXPECT_EQ(reply["hasTruth"], true);
  EXPECT_EQ(reply["indiCount"], 0);
  EXPECT_EQ(reply["pendingProposals"], 0);
}

// The fallbacks are traced in order: a trimmed MIRN_VAULT_ROOT for a blank or absent argument,
// then HOME joined with MirnVault, then "./MirnVault" once HOME is gone. A relative argument is
// joined to the context's working folder, which test_context sets to the temporary folder.
TEST_F(ProjectStatus, TheVaultRootAndItsRefusals) {
  // Blank or absent: the desktop's default, MIRN_VAULT_ROOT trimmed.
  ctx.env["MIRN_VAULT_ROOT"] = "  " + root.native() + "\t";
  EXPECT_EQ(status("p1", "   ")["vaultRoot"], root.native());
  EXPECT_EQ(status("p1", std::nullopt)["vaultRoot"], root.native());
  ctx.env.erase("MIRN_VAULT_ROOT");
  EXPECT_EQ(status("p1", std::nullopt)["vaultRoot"], (dir.path() / "home" / "MirnVault").native());
  ctx.env.erase("HOME");
  EXPECT_EQ(status("p1", std::nullopt)["vaultRoot"], "./MirnVault");
  // A relative folder means the desktop's own folder.
  EXPECT_EQ(status("p1", "vaults/mine")["vaultRoot"], (dir.path() / "vaults/mine").native());

  // Each refusal message quotes the offending input.
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> refusals = {
      {{"Rossi", "/v"}, "invalid project_id first char: \"Rossi\""},
      {{"", "/v"}, "invalid project_id length: \"\""},
      {{"p1", "/v/../w"}, "path traversal rejected: \"/v/../w\""},
  };
  for (const auto& [input, error] : refusals) {
    auto reply = project_status(ctx, input.first, input.second);
    // Stopping here keeps reply.error() from being read on a successful reply.
    ASSERT_FALSE(reply) << input.first;
    EXPECT_EQ(reply.error(), error);
  }
}

class EngineStatus : public ::testing::Test {
 protected:
  TempDir dir;
  Context ctx = testing::test_context(dir);
  std::string status() { return json::compact_raw(engine_status(ctx)); }
};

// An executable MIRN_BIN gives tier ready. A MIRN_BIN that is not executable gives missing, with
// its path in the error. A folder named mirn beside the executable is not taken as the sidecar,
// but an executable file there is. Keys come out sorted.
TEST_F(EngineStatus, ATierForEveryWayOfFindingTheEngine) {
  const Path engine = testing::write_executable(dir, "bin/mirn", "#!/bin/sh\n");
  ctx.env["MIRN_BIN"] = engine.native();
  EXPECT_EQ(status(), R"({"ok":true,"program":")" + engine.native() + R"(","tier":"ready","via":"MIRN_BIN"})");

  const Path plain = dir.write("plain-file", "not a program");
  ctx.env["MIRN_BIN"] = plain.native();
  EXPECT_EQ(status(),
            R"({"error":"MIRN_BIN set but not executable: )" + plain.native() + R"(","ok":false,"tier":"missing"})");

  // A folder where the sidecar should be is passed over.
  ctx.env.erase("MIRN_BIN");
  ctx.executable_dir = dir.path() / "app";
  std::filesystem::create_directories(ctx.executable_dir / "mirn");
  EXPECT_EQ(engine_status(ctx)["tier"], "missing");
  std::filesystem::remove(ctx.executable_dir / "mirn");
  std::filesystem::copy_file(engine, ctx.executable_dir / "mirn");
  // 0755 gives the copy execute permission regardless of what copy_file kept.
  std::filesystem::permissions(ctx.executable_dir / "mirn", std::filesystem::perms(0755));
  EXPECT_EQ(engine_status(ctx)["via"], "sidecar");
}

// The runner from UV_BIN is started in the checkout root, three levels above dev_checkout_dir, as
// "run mirn --help". Exit 0 gives tier dev with ok false. A non-zero exit or death by signal gives
// broken. A run outliving ctx.waits.help_probe is ended and also counts as broken.
TEST_F(EngineStatus, TheDevelopmentRunnerIsProbedWithItsHelp) {
  ctx.dev_checkout_dir = dir.path() / "checkout/apps/desktop/shell";
  std::filesystem::create_directories(ctx.dev_checkout_dir);
  const Path runner = dir.path() / "uv";
  ctx.env["UV_BIN"] = runner.native();
  const Path seen = dir.path() / "seen";
  // Each call rewrites the runner script so that it records its working folder and arguments into
  // seen before running the body.
  const auto with_body = [&](const std::string& body) {
    testing::write_executable(dir, "uv", "#!/bin/bash\necho \"$PWD $*\" > '" + seen.native() + "'\n" + body + "\n");
  };
  const std::string program = R"(,"ok":false,"program":")" + runner.native() + R"(",)";

  with_body("exit 0");
  EXPECT_EQ(status(),
            R"({"error":")" + std::string(kDevEngineText) + "\"" + program + R"("tier":"dev","via":"uv-run"})");
  EXPECT_EQ(*fs::Env::posix().read_regular_file(seen), (dir.path() / "checkout").native() + " run mirn --help\n");

  with_body("exit 1");
  const std::string broken = R"({"error":"mirn resolved but binary missing \u2014 reinstall the kit or set MIRN_BIN")" +
                             program + R"("tier":"broken","via":"uv-run"})";
  // Comparing parsed JSON makes the check independent of member order.
  EXPECT_EQ(engine_status(ctx), json::parse(broken));
  with_body("kill -9 $$");
  EXPECT_EQ(engine_status(ctx)["tier"], "broken");
  // One that waits for input gets the null device; one that hangs is ended.
  with_body("read line && exit 1; exit 0");
  EXPECT_EQ(engine_status(ctx)["tier"], "dev");
  // The short timeout lets the hanging script be ended quickly.
  ctx.waits.help_probe = std::chrono::milliseconds(300);
  with_body("exec sleep 600");
  EXPECT_EQ(engine_status(ctx)["tier"], "broken");
}

}  // namespace
}  // namespace mirn::desktop
