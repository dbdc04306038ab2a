// The guarded writer, the seed and the loader of the approved tree.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "common/testing/harness.h"
#include "truth/truth.h"

namespace mirn::truth {
namespace {

using mirn::testing::read_file;
using mirn::testing::ScopedEnv;
using mirn::testing::TempVault;

// Must equal the seed that project creation writes.
constexpr std::string_view kEmptyTree = "0 HEAD\n1 SOUR mirn\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n0 TRLR\n";
constexpr std::string_view kPerson = "0 HEAD\n0 @I1@ INDI\n1 NAME Ann\n0 TRLR\n";

// Returns the message of a PermissionError thrown by fn, or "<no denial>" when fn returns; other
// exceptions pass through.
std::string denial_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const PermissionError& e) {
    return e.what();
  }
  return "<no denial>";
}

struct TreeFixture : ::testing::Test {
  void SetUp() override { vault.create_project("p"); }
  // Gives a handle for any id, existing or not; "q" below names a project that was never made.
  Project project(const std::string& id = "p") const { return vault.handle().project(id); }
  Path tree() const { return vault.project("p") / "gedcom/truth.ged"; }

  TempVault vault;
};

TEST_F(TreeFixture, GuardDecidesEveryWrite) {
  // The token the guard expects, set for the scope of this test.
  const ScopedEnv token("MIRN_PREBIND_TOKEN", "t0k");
  const GedcomDocument person = parse_gedcom(kPerson);
  // A matching token does not help tool_result, and a missing or empty one fails prebind. Prebind
  // with a valid token is still refused the import intent.
  const struct {
    Standing standing;
    std::string intent, denial;
  } cases[] = {
      {{"observation", std::nullopt},
       "write_truth",
       "truth write denied (deny_class=channel): claim came from observation, not operator"},
      {{"tool_result", "t0k"},
       "write_truth",
       "truth write denied (deny_class=channel): claim came from tool_result, not operator"},
      {{"nobody", std::nullopt},
       "approve",
       "truth write denied (deny_class=channel): claim channel unknown \u2014 not operator/prebind standing"},
      {{"prebind", std::nullopt},
       "write_truth",
       "truth write denied (deny_class=channel): prebind channel requires a valid MIRN_PREBIND_TOKEN"},
      {{"prebind", ""},
       "write_truth",
       "truth write denied (deny_class=channel): prebind channel requires a valid MIRN_PREBIND_TOKEN"},
      {{"prebind", "t0k"},
       "import_truth",
       "truth write denied (deny_class=channel): import_truth requires operator channel (not prebind)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(denial_of([&] { write_truth_gedcom(project(), person, c.standing, c.intent); }), c.denial);
    // Every denial leaves the seeded tree untouched.
    EXPECT_EQ(read_file(tree()), kEmptyTree);
  }

  // The guard accepts "pre-bind" as prebind and the token with spaces around it, so this write
  // goes through.
  write_truth_gedcom(project(), person, {"pre-bind", " t0k "}, "write_truth", "user approved");
  EXPECT_EQ(read_file(tree()), kPerson);
  // The desktop channel with the import intent is accepted as operator.
  write_truth_gedcom(project(), empty_truth_document(), {"desktop", std::nullopt}, "import");
  EXPECT_EQ(read_file(tree()), kEmptyTree);
}

TEST_F(TreeFixture, SeedNeverReplacesWhatStandsAtThePath) {
  // The project already holds its seed, so nothing is written.
  EXPECT_EQ(seed_empty_truth_gedcom(project()), std::nullopt);
  EXPECT_EQ(read_file(tree()), kEmptyTree);

  std::filesystem::remove_all(vault.project("p") / "gedcom");
  // With the folder gone, the seed recreates it and returns the path.
  EXPECT_EQ(seed_empty_truth_gedcom(project()), tree());
  EXPECT_EQ(read_file(tree()), kEmptyTree);

  std::filesystem::remove(tree());
  const std::filesystem::path inside = vault.project("p") / "gedcom/elsewhere.ged";
  // A dangling link inside the project counts as present: the seed neither follows it nor replaces
  // it.
  std::filesystem::create_symlink(inside, tree());  // dangling
  EXPECT_EQ(seed_empty_truth_gedcom(project()), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(inside));
  EXPECT_TRUE(std::filesystem::is_symlink(tree()));

  // One that leads out of the project is refused: nothing is written there either.
  std::filesystem::remove(tree());
  std::filesystem::create_symlink(vault.root() / "elsewhere.ged", tree());
  // A link leading outside the project raises OutsideProjectError instead of returning nullopt.
  EXPECT_THROW(seed_empty_truth_gedcom(project()), OutsideProjectError);
  EXPECT_FALSE(std::filesystem::exists(vault.root() / "elsewhere.ged"));
}

TEST_F(TreeFixture, SeedOnAnUntrustedChannelWritesNothing) {
  std::filesystem::remove(tree());
  EXPECT_EQ(denial_of([&] {
              seed_empty_truth_gedcom(project(), {"observation", std::nullopt});
            }),
            "truth write denied (deny_class=channel): claim came from observation, not operator");
  // The guard refuses before anything is written, so no file appears.
  EXPECT_FALSE(std::filesystem::exists(tree()));
}

TEST_F(TreeFixture, LoadsTheTreeOrSaysItIsMissing) {
  EXPECT_EQ(format_gedcom(load_truth_gedcom(project())), kEmptyTree);
  EXPECT_EQ(truth_ged_path(project()), tree());
  std::filesystem::remove(tree());
  try {
    load_truth_gedcom(project());
    ADD_FAILURE() << "no failure";
  } catch (const NotFoundError& e) {
    EXPECT_STREQ(e.what(), "truth.ged not found for project p");
  }
  // An unknown project fails in truth_ged_path, before any file is looked at.
  EXPECT_THROW(truth_ged_path(project("q")), NotFoundError);
}

}  // namespace
}  // namespace mirn::truth
