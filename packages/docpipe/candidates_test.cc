#include "docpipe/candidates.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/testing/harness.h"

namespace mirn::docpipe {
namespace {

using testing::TempVault;

TEST(BandForScore, ReviewFromSeventyUp) {
  const struct {
    double score;
    std::string_view band;
  } cases[] = {{70.0, "review"}, {69.99, "reject"}, {100.0, "review"}, {0.0, "reject"}, {-5.0, "reject"}};
  for (const auto& c : cases) EXPECT_EQ(band_for_score(c.score), c.band) << c.score;
}

struct CandidatesFile : ::testing::Test {
  void SetUp() override { vault.create_project("p"); }
  void write(const std::string& sha, const std::string& body) const {
    vault.dir().write("p/processed/" + sha + "/candidates.json", body);
  }
  Project project() const { return vault.handle().project("p"); }
  TempVault vault;
};

TEST_F(CandidatesFile, PassesOverEntriesThatAreNoObjects) {
  write("abc", R"({"candidates": [7, "cand_x", null, {"candidate_id": "cand_x", "band": "review"}]})");
  EXPECT_EQ(get_candidate(project(), "abc", "cand_x")["band"], "review");
}

TEST_F(CandidatesFile, FailuresNameWhatIsMissing) {
  write("abc", R"({"candidates": [{"candidate_id": "cand_a"}]})");
  write("list", "[]");
  const struct {
    std::string sha, id, message;
  } cases[] = {
      {"abc", "cand_b", "candidate not found: cand_b"},
      {"none", "cand_a", "candidates.json not found for sha none"},
      {"..", "cand_a", "candidates.json not found for sha .."},
      {"../p/processed/abc", "cand_a", "candidates.json not found for sha ../p/processed/abc"},
      {"", "cand_a", "candidates.json not found for sha "},
      {"list", "cand_a", "candidates.json must be an object"},
  };
  for (const auto& c : cases) {
    try {
      get_candidate(project(), c.sha, c.id);
      ADD_FAILURE() << c.sha << " did not fail";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace mirn::docpipe
