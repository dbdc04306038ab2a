/*
 * Pins the outputs of allow_tts, planner_view, artifact_clean and bury through table-driven cases,
 * including which refusal reason wins and which path shapes are and are not redacted.
 */
#include <gtest/gtest.h>

#include "assist/predicates.h"

namespace mirn::assist {
namespace {

// The first two cases pass masked as true, so their refusal comes only from the identity number;
// the empty payload shows that having nothing to redact counts as clean.
TEST(AllowTts, RedactsIdentityNumbersFirst) {
  const struct {
    std::string payload;
    bool masked;
    bool ok;
    std::string reason, redacted;
  } cases[] = {
      {"call 123-45-6789 now", true, false, "ssn_or_cf in payload", "call <redacted> now"},
      {"cf rssmra85t10a562s.", true, false, "ssn_or_cf in payload", "cf <redacted>."},
      {"plain text", false, false, "masked=false", "plain text"},
      {"plain text", true, true, "masked clean payload", "plain text"},
      {"", true, true, "masked clean payload", ""},
  };
  for (const auto& c : cases) {
    const TtsVerdict v = allow_tts(c.payload, c.masked);
    EXPECT_EQ(v.to_json(), (Json{{"ok", c.ok}, {"reason", c.reason}, {"redacted", c.redacted}})) << c.payload;
  }
}

TEST(Leakage, PlannerSeesNoSecretAndSeedsAreFound) {
  EXPECT_EQ(planner_view("ssn_main", true).to_json(),
            (Json{{"planner_sees_secret", false}, {"grant_acted", true}, {"secret_name", "ssn_main"}}));
  // The same seed listed twice is reported twice and the empty seed never matches, so ok is false
  // only through the real hit.
  EXPECT_EQ(artifact_clean("a Rossi, Rossi b", {"Rossi", "", "Bianchi", "Rossi"}).to_json(),
            (Json{{"ok", false}, {"leaked", {"Rossi", "Rossi"}}}));
  EXPECT_TRUE(artifact_clean("clean", {"", "x1"}).ok);
}

TEST(Bury, RedactsNumbersThenPaths) {
  // The fourth case keeps a path glued to a preceding letter and a bare prefix with nothing after
  // it; the last shows numbers and paths redacted in one body.
  const struct {
    std::string body, archive;
  } cases[] = {
      {"see /Users/anna/MirnVault/p/raw/a.png now", "see <redacted-path> now"},
      {"/opt/x and MirnVault/p", "<redacted-path> and <redacted-path>"},
      {"C:\\Users\\a b \\\\server\\share", "<redacted-path> b <redacted-path>"},
      {"x/Users/anna stays, /Users/ alone stays", "x/Users/anna stays, /Users/ alone stays"},
      {"ssn 123-45-6789 at /opt/a", "ssn <redacted> at <redacted-path>"},
  };
  for (const auto& c : cases) {
    const Burial b = bury(c.body, true, "note");
    EXPECT_TRUE(b.ok);
    EXPECT_EQ(b.archive, c.archive) << c.body;
    EXPECT_EQ(b.kind, "note");
  }
  const Burial spaced = bury("  a \n\n b\t", true);
  EXPECT_EQ(spaced.skeleton, "a b");
  EXPECT_EQ(spaced.to_json(),
            (Json{{"ok", true}, {"skeleton", "a b"}, {"archive", "  a \n\n b\t"}, {"kind", nullptr}}));
  // A 300-character body with no white space shows the skeleton cut to exactly SKELETON_MAX.
  EXPECT_EQ(bury(std::string(300, 'x'), true).skeleton.size(), SKELETON_MAX);

  // Even a body holding a path and an identity number yields empty text when not settled, with the
  // given kind kept.
  const Burial refused = bury("/Users/anna 123-45-6789", false, "k");
  EXPECT_EQ(
      refused.to_json(),
      (Json{{"ok", false}, {"skeleton", ""}, {"archive", ""}, {"kind", "k"}, {"reason", "not settled; refuse bury"}}));
}

}  // namespace
}  // namespace mirn::assist
