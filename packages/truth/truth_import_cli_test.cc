/*
 * Runs the `mirn` binary in a throwaway vault and checks its exit status, standard output,
 * standard error and the bytes of gedcom/truth.ged after each run. ImportFixture gives every test
 * a fresh vault whose project "p" already holds the seed tree. The failure tables check that no
 * refused or broken import changes the tree, and that the source path is checked before the
 * project.
 */
#include <algorithm>
// Black-box tests of `truth import` and of the tree that `project new` seeds.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/harness.h"

namespace mirn {
namespace {

using mirn::testing::read_file;
using mirn::testing::RunOptions;
using mirn::testing::TempVault;
namespace stdfs = std::filesystem;

// Compared byte for byte with the file that project creation writes, so any change to the seed
// must be made here too.
constexpr std::string_view kEmptyTree = "0 HEAD\n1 SOUR mirn\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n0 TRLR\n";

struct ImportFixture : ::testing::Test {
  void SetUp() override { vault.create_project("p"); }
  stdfs::path tree() const { return vault.project("p") / "gedcom/truth.ged"; }
  // Every call writes the same relative path, so each case's source replaces the one before it.
  stdfs::path source(const std::string& bytes) const { return vault.dir().write("in/source.ged", bytes); }

  TempVault vault;
};

TEST(ProjectNewSeed, WritesTheEmptyTreeAndKeepsAnExistingOne) {
  TempVault v;
  v.create_project("fresh");
  EXPECT_EQ(read_file(v.project("fresh") / "gedcom/truth.ged"), kEmptyTree);

  // A folder taken over as a project keeps the tree it already holds.
  const std::string kept = "0 HEAD\n0 @I1@ INDI\n0 TRLR\n";
  // Written before `project new` runs, so the command finds a tree already in place at the
  // project's gedcom path.
  v.dir().write("old/gedcom/truth.ged", kept);
  const auto r = v.run({"project", "new", "old"});
  ASSERT_EQ(r.status, 0) << r.err;
  // On success the command prints only the project's path and a newline.
  EXPECT_EQ(r.out, v.project("old").string() + "\n");
  EXPECT_EQ(read_file(v.project("old") / "gedcom/truth.ged"), kept);
}

TEST_F(ImportFixture, ReplacesTheTreeWithTheNormalisedFile) {
  // Traces the normalisation: CRLF becomes LF, the blank line is dropped, "0  @I1@\tINDI" is
  // rejoined with single spaces, the space after a bare "BIRT " goes, "CONC  part" loses its extra
  // delimiter while NAME keeps its inner and trailing spaces, the jump from level 1 to 3 is
  // accepted, and TRLR gains a final newline.
  const auto ged = source(
      "0 HEAD\r\n1 SOUR Other  App\r\n1 CHAR ANSI\r\n\r\n0  @I1@\tINDI\r\n1 NAME Ann  /Rossi/  \r\n"
      "1 BIRT \r\n3 DATE 1900\r\n1 NOTE first\r\n2 CONC  part\r\n0 TRLR");
  const auto r = vault.run({"truth", "import", "--project", "p", ged.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, tree().string() + "\n");
  EXPECT_EQ(r.err, "");
  // The source's own HEAD is kept; the import replaces and never merges.
  EXPECT_EQ(read_file(tree()),
            "0 HEAD\n1 SOUR Other  App\n1 CHAR ANSI\n0 @I1@ INDI\n1 NAME Ann  /Rossi/  \n1 BIRT\n3 DATE 1900\n"
            "1 NOTE first\n2 CONC part\n0 TRLR\n");
}

TEST_F(ImportFixture, OperatorAliasesAndAMissingGedcomFolder) {
  // The import has to recreate the gedcom folder itself.
  stdfs::remove_all(vault.project("p") / "gedcom");
  const auto ged = source("0 HEAD\n0 TRLR\n");
  // Each of these channels, the empty one included, is accepted as operator, and each run rewrites
  // the tree from the same source.
  for (const std::string channel : {"", "Desktop", "human", "user-cli"}) {
    const auto r = vault.run({"truth", "import", "--project", "p", "--channel", channel, ged.string()});
    EXPECT_EQ(r.status, 0) << channel << ": " << r.err;
  }
  EXPECT_EQ(read_file(tree()), "0 HEAD\n0 TRLR\n");
}

TEST_F(ImportFixture, EveryFailureKeepsTheOldTree) {
  const std::string kept = "0 HEAD\n0 @I9@ INDI\n1 NAME Kept\n0 TRLR\n";
  // The seeded tree is overwritten with a distinct one, so a reseed or a partial write would show
  // up as a mismatch.
  vault.dir().write("p/gedcom/truth.ged", kept);
  const std::string good = "0 HEAD\n0 TRLR\n";
  // Offsets count bytes of the source. In the ANSEL case "0 HEAD\n" is 7 bytes and "1 NAME Jos"
  // 10, so the stray 0xe2 sits at offset 17. The UTF-16 text is built with an explicit length of
  // 14 because it holds NUL bytes. A byte-order mark is not stripped but is reported as part of
  // the first line. A form feed ends the line, so the error quotes only "b c". Prebind is refused
  // for import whether or not its token matches.
  const struct {
    std::string name, bytes;
    std::vector<std::string> extra;
    std::map<std::string, std::optional<std::string>> env;
    std::string err;  // "{src}" stands for the source path
  } cases[] = {
      {"byte-order mark",
       "\xef\xbb\xbf"
       "0 HEAD\r\n0 TRLR\r\n",
       {},
       {},
       "invalid GEDCOM line: '\\ufeff0 HEAD'"},
      {"ANSEL",
       "0 HEAD\n1 NAME Jos\xe2"
       "e\n0 TRLR\n",
       {},
       {},
       "GEDCOM file is not UTF-8: {src} (invalid byte 0xe2 at offset 17)"},
      {"UTF-16",
       std::string("\xff\xfe"
                   "0\0 \0H\0E\0A\0D\0",
                   14),
       {},
       {},
       "GEDCOM file is not UTF-8: {src} (invalid byte 0xff at offset 0)"},
      {"first line below level 0", "1 NAME Ann\n0 TRLR\n", {}, {}, "GEDCOM line level 1 without parent: NAME"},
      {"leading blanks", "0 HEAD\n 1 CHAR UTF-8\n0 TRLR\n", {}, {}, "invalid GEDCOM line: ' 1 CHAR UTF-8'"},
      {"form feed in a value", "0 HEAD\n1 NOTE a\fb c\n0 TRLR\n", {}, {}, "invalid GEDCOM line: 'b c'"},
      {"observation",
       good,
       {"--channel", "observation"},
       {},
       "truth write denied (deny_class=channel): claim came from observation, not operator"},
      {"tool result",
       good,
       {"--channel", "tool"},
       {},
       "truth write denied (deny_class=channel): claim came from tool_result, not operator"},
      {"unknown channel",
       good,
       {"--channel", "admin"},
       {},
       "truth write denied (deny_class=channel): claim channel unknown \u2014 not operator/prebind standing"},
      {"prebind with a valid token",
       good,
       {"--channel", "prebind", "--prebind-token", "t"},
       {{"MIRN_PREBIND_TOKEN", "t"}},
       "truth write denied (deny_class=channel): import_truth requires operator channel (not prebind)"},
      {"prebind without a token",
       good,
       {"--channel", "prebind"},
       {{"MIRN_PREBIND_TOKEN", std::nullopt}},
       "truth write denied (deny_class=channel): import_truth requires operator channel (not prebind)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ged = source(c.bytes);
    std::vector<std::string> args{"truth", "import", "--project", "p", ged.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    // Each case's environment entries are passed to the run, so the prebind cases decide what
    // MIRN_PREBIND_TOKEN holds.
    const auto r = vault.run(args, RunOptions{c.env, "", std::nullopt});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string err = c.err;
    // Only the first "{src}", five characters long, is replaced with the source path.
    if (const auto at = err.find("{src}"); at != std::string::npos) err.replace(at, 5, ged.string());
    // A token typed as --prebind-token draws a warning on standard error ahead of the error
    // itself.
    const bool typed_token = std::find(c.extra.begin(), c.extra.end(), "--prebind-token") != c.extra.end();
    const std::string warning = typed_token ? "warning: --prebind-token leaves the token in the argument list, where "
                                              "other programs can read it; prefer MIRN_PREBIND_TOKEN\n"
                                            : "";
    EXPECT_EQ(r.err, warning + err + "\n");
    // The tree must still hold the kept text after every case.
    EXPECT_EQ(read_file(tree()), kept);
  }
}

TEST_F(ImportFixture, SourceAndProjectMustExist) {
  const auto ged = source("0 HEAD\n0 TRLR\n");
  // A directory counts as not found just like a missing path, and a relative path is echoed as
  // typed. A project id holding ".." is refused as invalid rather than looked up.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // The source is checked first, as the path was given.
      {{"--project", "nope", "missing.ged"}, "GEDCOM not found: missing.ged"},
      {{"--project", "p", vault.root().string()}, "GEDCOM not found: " + vault.root().string()},
      {{"--project", "nope", ged.string()}, "project not found: nope"},
      {{"--project", "../p", ged.string()}, "invalid project_id (path segments not allowed): '../p'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"truth", "import"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = vault.run(args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err + "\n");
  }
  // None of these runs may change the seeded tree.
  EXPECT_EQ(read_file(tree()), kEmptyTree);
}

TEST_F(ImportFixture, AFailedWriteIsReportedAndChangesNothing) {
  // Removing the seeded file and putting a folder in its place makes the atomic write fail at its
  // final step.
  stdfs::remove(tree());
  stdfs::create_directory(tree());  // nothing can be renamed over a folder
  const auto r = vault.run({"truth", "import", "--project", "p", source("0 HEAD\n0 TRLR\n").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(tree().string()), std::string::npos) << r.err;
  EXPECT_TRUE(stdfs::is_directory(tree()));
  // The folder must be the parent's only entry, which shows the failed write left no temporary
  // file.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(tree().parent_path()), stdfs::directory_iterator()), 1)
      << "no temporary file is left behind";
}

// The parser rejects the call with status 2 before the command runs, so no vault is made.
TEST(TruthFamily, RequiresItsProjectOption) {
  const auto r = mirn::testing::run_mirn({"truth", "import", "x.ged"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("mirn truth import: error: the following arguments are required: --project"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace mirn
