/*
 * Tests candidate banding, the member layout of new and read-back candidates, how the cited page
 * is chosen, and how candidates.json is loaded from a temporary vault, including the wording of
 * each failure.
 */
#include "docpipe/candidates.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/json.h"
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

TEST(Candidate, ANewOneHasTheFilesMembersInOrderAndOneReadBackKeepsItsOwn) {
  const Candidate matched("cand_0123456789", "review", 85.71, "Marco Rossi", "marco rossi",
                          Candidate::Match{"@I1@", "Marco /Rossi/"}, "ab12", "p3", "person");
  // Comparing the dumped string checks the member order as well as the values.
  EXPECT_EQ(matched.to_json().dump(),
            R"({"candidate_id":"cand_0123456789","status":"PROVISIONAL","band":"review","score":85.71,)"
            R"("span":"Marco Rossi","norm_span":"marco rossi","xref":"@I1@","matched_name":"Marco /Rossi/",)"
            R"("source_sha256":"ab12","page_id":"p3","structure_kind":"person",)"
            R"("citation":{"source_sha256":"ab12","page_id":"p3","span":"Marco Rossi","xref":"@I1@"}})");
  // A null structure_kind is passed as nullptr and is stored as JSON null.
  const Candidate unmatched("cand_0123456789", "reject", 0.0, "Rossi", "rossi", std::nullopt, "ab12", "p0", nullptr);
  EXPECT_EQ(unmatched.member("xref"), nullptr);
  EXPECT_EQ(unmatched.member("citation").dump(), R"({"source_sha256":"ab12","page_id":"p0","span":"Rossi"})");

  // Members of unexpected types and unknown keys round-trip unchanged, showing that from_json
  // validates nothing beyond the object check.
  const Json foreign = json::parse(R"({"z": 1, "candidate_id": 7, "band": ["review"], "extra": {"a": null}})");
  EXPECT_EQ(Candidate::from_json(foreign).to_json().dump(), foreign.dump());
  try {
    Candidate::from_json(Json(7));
    ADD_FAILURE() << "a number was taken for a candidate";
  } catch (const InvalidValueError& e) {
    EXPECT_EQ(std::string(e.what()), "invalid candidate: 7");
  }
}

// An empty citation page_id falls back to the candidate's own, a number becomes its text, and a
// citation that is a string is ignored; with no usable page the answer is "p0".
TEST(Candidate, CitesTheCitationsPageThenItsOwnThenTheFirst) {
  const struct {
    const char* members;
    std::string page;
  } cases[] = {
      {R"({"page_id": "p3", "citation": {"page_id": "p2"}})", "p2"},
      {R"({"page_id": "p3", "citation": {"page_id": ""}})", "p3"},
      {R"({"page_id": 4, "citation": null})", "4"},
      {R"({"page_id": "", "citation": "p2"})", "p0"},
      {R"({})", "p0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Candidate::from_json(json::parse(c.members)).page_id(), c.page) << c.members;
}

// Each test gets a fresh vault with project "p". write places the file under processed directly,
// bypassing write_candidates and its digest check.
struct CandidatesFile : ::testing::Test {
  void SetUp() override { vault.create_project("p"); }
  void write(const std::string& sha, const std::string& body) const {
    vault.dir().write("p/processed/" + sha + "/candidates.json", body);
  }
  Project project() const { return vault.handle().project("p"); }
  TempVault vault;
};

TEST_F(CandidatesFile, PassesOverEntriesThatAreNoObjects) {
  // Only the last entry is an object, so the "cand_x" string before it must be skipped rather than
  // matched.
  write("abc", R"({"candidates": [7, "cand_x", null, {"candidate_id": "cand_x", "band": "review"}]})");
  EXPECT_EQ(get_candidate(project(), "abc", "cand_x").member("band"), "review");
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
