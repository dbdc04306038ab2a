/*
 * Tests for the Ancestry cassette adapter. A table check of the forbidden-token scan comes first,
 * then command-line runs in a temporary vault with a project p. The fixture prepends the fixed
 * portal ancestry run arguments and reads the JSON that --json prints after the one-line summary.
 * The runs cover the default packet, query options and task files, refused output folders, and a
 * vault whose own location holds a forbidden token.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/json.h"
#include "common/testing/harness.h"
#include "portal_ancestry/ancestry.h"

namespace mirn::portal {
namespace {

using testing::RunResult;
using testing::TempVault;
namespace stdfs = std::filesystem;

TEST(ForbiddenTokens, AnySegmentAnyCaseTrainFirst) {
  struct Case {
    std::string path;
    std::optional<std::string_view> token;
  };
  // The cases pin substring matching ("strain", "trainee"), case folding ("FineTune") and token
  // order over segment order ("corpus/train" gives train).
  const Case cases[] = {
      {"inbox/evidence", std::nullopt},
      {"data/training", "train"},
      {"x/mycorpus/y", "corpus"},
      {"A/FineTune", "finetune"},
      {"strain", "train"},
      {"corpus/train", "train"},
      {"/home/trainee/vault/p/inbox", "train"},
  };
  for (const Case& c : cases) EXPECT_EQ(path_contains_forbidden_token(c.path), c.token) << c.path;
}

class PortalAncestryCli : public ::testing::Test {
 protected:
  TempVault vault;
  void SetUp() override { vault.create_project("p"); }
  RunResult run(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"portal", "ancestry", "run", "--project", "p", "--mode", "cassette"};
    args.insert(args.end(), extra.begin(), extra.end());
    return vault.run(args);
  }
  // Skips the summary line; the rest of stdout is the pretty JSON.
  static Json result_of(const RunResult& r) { return json::parse(r.out.substr(r.out.find('\n') + 1)); }
};

TEST_F(PortalAncestryCli, WithoutATaskTheFirstHitForTheUnknownPerson) {
  const RunResult r = run({"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json result = result_of(r);
  EXPECT_TRUE(result["task_id"].get<std::string>().starts_with("task_anc_"));
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "ancestry mode=cassette task=" + result["task_id"].get<std::string>() +
                                                   " packet=" + result["packet_id"].get<std::string>() + " → " +
                                                   result["packet_path"].get<std::string>());
  const Json packet = json::parse(testing::read_file(result["packet_path"].get<std::string>()));
  EXPECT_EQ(packet["person_refs"], Json::array({"@UNKNOWN@"}));
  EXPECT_EQ(packet["claim"]["fact"], "RESI");
  // With no query, the hit chosen is the one these expectations show with year 1920, record
  // anc_syn_0001 and its URL as the source ref.
  EXPECT_EQ(packet["claim"]["date"], "1920");
  EXPECT_EQ(packet["source"]["ref"], "https://example.org/census/1920/anc_syn_0001");
  EXPECT_EQ(packet["ancestry"]["record_id"], "anc_syn_0001");
  EXPECT_EQ(stdfs::path(result["packet_path"].get<std::string>()).parent_path(), vault.project("p") / "inbox/evidence");
}

TEST_F(PortalAncestryCli, QueryAndTaskFiles) {
  Json packet = json::parse(testing::read_file(
      result_of(run({"--place", "Paterson, NJ", "--person", "@I4@", "--json"}))["packet_path"].get<std::string>()));
  EXPECT_EQ(packet["person_refs"], Json::array({"@I4@"}));
  // This hit gives no date and has no collection key, so the note ends "synthetic record" and the
  // collection member is null.
  EXPECT_EQ(packet["claim"]["date"], "");
  EXPECT_EQ(packet["claim"]["note"].get<std::string>().substr(packet["claim"]["note"].get<std::string>().find(';')),
            "; synthetic record");
  EXPECT_EQ(packet["ancestry"]["collection"], nullptr);

  // The task file has no portal, which is accepted because the ancestry run reads it with ancestry
  // as default. Its output_dir is taken relative to the project.
  const stdfs::path task = vault.dir().write(
      "t.json",
      Json{{"task_id", "task_anc_1234abcd"}, {"query", {{"name", "Rosa"}}}, {"output_dir", "raw/anc"}}.dump());
  const Json result = result_of(run({"--task", task.string(), "--json"}));
  EXPECT_EQ(result["task_id"], "task_anc_1234abcd");
  EXPECT_EQ(stdfs::path(result["packet_path"].get<std::string>()).parent_path(), vault.project("p") / "raw/anc");
  packet = json::parse(testing::read_file(result["packet_path"].get<std::string>()));
  // The name query picks a different hit than the default run does.
  EXPECT_EQ(packet["ancestry"]["record_id"], "anc_syn_0002");

  const stdfs::path fs_task = vault.dir().write("fs.json", Json{{"task_id", "x"}, {"portal", "fs"}}.dump());
  const RunResult wrong = run({"--task", fs_task.string()});
  // A task for another portal exits 1 with the bare invalid-value message, without an "error: "
  // prefix.
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "task portal must be ancestry, got 'fs'\n");
}

TEST_F(PortalAncestryCli, RefusesTrainingFoldersAndFoldersOutsideTheProject) {
  const stdfs::path outside = vault.dir().path() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directories(vault.project("p") / "raw");
  // raw/link points outside the project, so a path through it must be refused after resolution;
  // its text alone holds no token.
  stdfs::create_directory_symlink(outside, vault.project("p") / "raw/link");
  struct Case {
    std::string dir;
    int status;
    std::string err_start;
  };
  const Case cases[] = {
      {"raw/Training", 2, "refused: output path contains forbidden token 'train': raw/Training"},
      {"x/corpus", 2, "refused: output path contains forbidden token 'corpus'"},
      {outside.string(), 1, "output_dir must resolve under project vault ("},
      {"raw/link/x", 1, "output_dir must resolve under project vault ("},
      {"../q", 1, "output_dir must resolve under project vault ("},
  };
  for (const Case& c : cases) {
    const RunResult r = run({"--output-dir", c.dir});
    EXPECT_EQ(r.status, c.status) << c.dir;
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << c.dir << ": " << r.err;
  }
  // Nothing from the refused runs lands outside the project or in the default folder.
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_FALSE(stdfs::exists(vault.project("p") / "inbox/evidence") &&
               !stdfs::is_empty(vault.project("p") / "inbox/evidence"));
  // Only cassette is accepted as --mode; live exits 2.
  EXPECT_EQ(vault.run({"portal", "ancestry", "run", "--project", "p", "--mode", "live"}).status, 2);
}

TEST(PortalAncestryVault, AVaultUnderATrainingFolderRefusesEveryRun) {
  TempVault outer;
  // The vault root sits under trainee. The default inbox/evidence passes as text, but the path
  // joined to the project directory contains train, so every run is refused.
  const stdfs::path root = outer.root() / "trainee";
  stdfs::create_directories(root);
  const auto with_root = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--vault-root", root.string()});
    return testing::run_mirn(args);
  };
  ASSERT_EQ(with_root({"project", "new", "p"}).status, 0);
  const RunResult r = with_root({"portal", "ancestry", "run", "--project", "p", "--mode", "cassette"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.starts_with("refused: output path contains forbidden token 'train': ")) << r.err;
}

}  // namespace
}  // namespace mirn::portal
