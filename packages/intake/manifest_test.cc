/*
 * Tests Manifest in memory: stored members and foreign items kept in order with only missing ones
 * added, the refusals of from_json, exact-digest lookup, and upsert in place or at the end.
 */
#include "intake/manifest.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/json.h"

namespace mirn::intake {
namespace {

// Its digest matches the first stored item of the upsert test.
const ManifestItem kLetter{"aa11", "letter.txt", "text", "T2", "from Nonna"};

TEST(Manifest, KeepsWhatOtherProducersWroteAndAddsOnlyWhatIsMissing) {
  const struct {
    const char* stored;
    const char* read;
  } cases[] = {
      {R"({"items": [7, {"sha256": "aa11", "x": 1}], "project_id": "p", "zz": null})",
       R"({"items":[7,{"sha256":"aa11","x":1}],"project_id":"p","zz":null})"},
      {R"({"note": "hand-made"})", R"({"note":"hand-made","project_id":"p","items":[]})"},
      {R"({"project_id": "other", "items": []})", R"({"project_id":"other","items":[]})"},
  };
  // The expected texts are compact dumps, so member order is compared as well as content.
  for (const auto& c : cases) {
    EXPECT_EQ(Manifest::from_json(json::parse(c.stored), "p").to_json().dump(), c.read) << c.stored;
  }
  EXPECT_EQ(Manifest("p").to_json().dump(), R"({"project_id":"p","items":[]})");
}

TEST(Manifest, RefusesWhatIsNoManifest) {
  const struct {
    const char* stored;
    std::string message;
  } cases[] = {
      {"[]", "invalid manifest"},
      {R"("items")", "invalid manifest"},
      {R"({"items": {}})", "invalid manifest items"},
      {R"({"items": null})", "invalid manifest items"},
  };
  for (const auto& c : cases) {
    try {
      Manifest::from_json(json::parse(c.stored), "p");
      ADD_FAILURE() << c.stored << " was taken";
    } catch (const InvalidValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.stored;
    }
  }
}

TEST(Manifest, FindsTheFirstObjectWithExactlyThatDigest) {
  // The text item "aa11", the numeric digest and "AA11" all fail to match, so find() returns the
  // item with n equal to 1 of the two exact matches.
  const Manifest m = Manifest::from_json(
      json::parse(R"({"items": ["aa11", {"sha256": 7}, {"sha256": "AA11"}, {"sha256": "aa11", "n": 1},)"
                  R"( {"sha256": "aa11", "n": 2}]})"),
      "p");
  ASSERT_NE(m.find("aa11"), nullptr);
  EXPECT_EQ(json::member(*m.find("aa11"), "n"), 1);
  EXPECT_EQ(m.find("aa1"), nullptr);
  // Four object items; the bare text "aa11" is not counted.
  EXPECT_EQ(m.items().size(), 4u);
}

TEST(Manifest, UpsertReplacesTheDescribedMembersInPlaceOrAppends) {
  Manifest m = Manifest::from_json(
      json::parse(R"({"items": [{"sha256": "aa11", "filename": "old.txt", "kind": 3, "extra": true},)"
                  R"( {"sha256": "bb22"}]})"),
      "p");
  m.upsert(kLetter);
  m.upsert(ManifestItem{"cc33", "photo.jpg", "photo", "T1", ""});
  // aa11 keeps its place and its extra member, with filename and kind replaced and declared_tier
  // and notes appended after extra; bb22 is untouched; cc33 goes to the end.
  EXPECT_EQ(json::member(m.to_json(), "items").dump(),
            R"([{"sha256":"aa11","filename":"letter.txt","kind":"text","extra":true,"declared_tier":"T2",)"
            R"("notes":"from Nonna"},{"sha256":"bb22"},)"
            R"({"sha256":"cc33","filename":"photo.jpg","kind":"photo","declared_tier":"T1","notes":""}])");
}

}  // namespace
}  // namespace mirn::intake
