/*
 * Checks the page type gate's scoring on sample texts, the local-classifier hook with and without
 * MIRN_PAGETYPE_WEIGHTS, and the content-type gate turning files into junk. The classify helper
 * clears the weights variable, so its expected numbers come from the criteria alone.
 */
#include "extract/page_type.h"

#include <gtest/gtest.h>

#include "common/testing/harness.h"

namespace mirn::extract {
namespace {

using ::mirn::testing::ScopedEnv;

TypeGateResult classify(std::string_view text) {
  const ScopedEnv weights("MIRN_PAGETYPE_WEIGHTS", std::nullopt);
  return classify_page(fs::Env::posix(), text);
}

TEST(PageType, WeightedPhrasesGiveASoftmaxConfidence) {
  // Each confidence is the softmax of the phrase sums. "a blank" has junk 1.5, so 1 / (1 +
  // 4·e^-1.5) ≈ 0.5284. "discover sheets" hits the two-word "cover sheet" (3) inside another word
  // but not the bounded "cover", giving ≈ 0.8339. "kind: death" adds the marker bonus 8 to "death"
  // 2.
  const struct {
    std::string text;
    std::string label;
    double confidence;
    bool gated;
    std::string action;
    std::string reason;
  } cases[] = {
      {"Atto di nascita n. 12", "birth", 0.9902, true, "transkribus_queue", "criteria:birth"},
      {"kind: death", "death", 0.9998, true, "transkribus_queue", "criteria:death"},
      {"he was born here", "birth", 0.4046, false, "transkribus_queue", "criteria:birth"},
      {"birth and death", "birth", 0.4156, false, "transkribus_queue", "criteria:birth"},
      {"a blank", "junk", 0.5284, false, "skip", "criteria:junk"},
      {"unborn rebirth born2", "junk", 1.0, true, "skip", "unrelated"},
      {"born2 born.", "birth", 0.4046, false, "transkribus_queue", "criteria:birth"},          // any occurrence hits
      {"ATTO\n\tDI   NAſCITA", "birth", 0.9902, true, "transkribus_queue", "criteria:birth"},  // folded
      {"discover sheets", "junk", 0.8339, true, "skip", "criteria:junk"},  // "cover sheet" needs no boundary
      {"Kind:Index; kind: birth", "index", 0.99983, true, "transkribus_queue", "criteria:index"},
      {"", "junk", 1.0, true, "skip", "blank"},
      {" \n\u3000", "junk", 1.0, true, "skip", "blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const TypeGateResult r = classify(c.text);
    EXPECT_EQ(r.label, c.label);
    // The tolerance matches the expected values, which are given to about four decimals.
    EXPECT_NEAR(r.confidence, c.confidence, 5e-5);
    EXPECT_EQ(r.gated, c.gated);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.backend, "criteria");
    EXPECT_FALSE(r.sniffer.has_value());
  }
  // "birth and death" scores birth and death equally; the label is birth only because birth comes
  // first.
  const TypeGateResult tie = classify("birth and death");
  EXPECT_EQ(tie.scores[0], tie.scores[2]);
  // Both key lists follow the order that to_json writes them in.
  EXPECT_EQ(testing::keys_of(tie.to_json()), (std::vector<std::string>{"label", "action", "confidence", "scores",
                                                                       "backend", "gated", "reason", "sniffer"}));
  EXPECT_EQ(testing::keys_of(tie.to_json()["scores"]),
            (std::vector<std::string>{"birth", "marriage", "death", "index", "junk"}));
}

TEST(PageType, TheLocalClassifierHookNeverAnswersYet) {
  {
    const ScopedEnv weights("MIRN_PAGETYPE_WEIGHTS", "/models/pagetype.bin");
    // With the variable set, the hook is consulted but never answers. The criteria label stays,
    // marked pagetype_missing, and the gate still passes on its 6-point confidence of about
    // 0.9902.
    const TypeGateResult r = classify_page(fs::Env::posix(), "Atto di matrimonio");
    EXPECT_EQ(r.label, "marriage");
    EXPECT_EQ(r.backend, "pagetype_missing");
    EXPECT_EQ(r.reason, "pagetype_missing:marriage");
    EXPECT_TRUE(r.gated);
  }
  {
    // A value of only whitespace counts as unset, so the hook is not consulted at all.
    const ScopedEnv weights("MIRN_PAGETYPE_WEIGHTS", " \t");
    EXPECT_EQ(classify_page(fs::Env::posix(), "Atto di matrimonio").backend, "criteria");
  }
  TypeGateResult r = classify("indice");
  // "junk" given as a string reads as 0, and labels the answer leaves out become 0, so only death
  // keeps a score.
  apply_loopback_answer(
      r, json::parse(R"({"label": "death", "confidence": 0.55, "scores": {"death": 0.55, "junk": "x"}})"));
  EXPECT_EQ(r.label, "death");
  EXPECT_EQ(r.confidence, 0.55);
  EXPECT_EQ(r.scores, (std::array<double, 5>{0.0, 0.0, 0.55, 0.0, 0.0}));
  EXPECT_EQ(r.reason, "pagetype_loopback:death");
  TypeGateResult unknown = classify("indice");
  // An unknown label is ignored outright, keeping the criteria result for "indice".
  apply_loopback_answer(unknown, json::parse(R"({"label": "census"})"));
  EXPECT_EQ(unknown.label, "index");
  EXPECT_EQ(unknown.reason, "pagetype_missing:index");
}

TEST(PageType, AFileTheGateRefusesIsJunkWhateverItsText) {
  testing::TempDir dir;
  const std::string act = "Atto di nascita n. 12";
  const struct {
    std::filesystem::path path;
    std::string reason;
  } cases[] = {
      {dir.path() / "missing.png", "mime_refuse:not_a_file"},
      {dir.path(), "mime_refuse:not_a_file"},
      {dir.write("page.png", "MZ\x90\x00 not really a picture"), ""},  // refused in either mode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TypeGateResult r = classify_page(fs::Env::posix(), act, c.path);
    EXPECT_EQ(r.label, "junk");
    EXPECT_EQ(r.action, "skip");
    EXPECT_EQ(r.confidence, 1.0);
    EXPECT_TRUE(r.reason.starts_with("mime_refuse:")) << r.reason;
    // The third file's exact reason is not pinned, only its refusal prefix.
    if (!c.reason.empty()) {
      EXPECT_EQ(r.reason, c.reason);
    }
    ASSERT_TRUE(r.sniffer.has_value());
    EXPECT_EQ((*r.sniffer)["path"], c.path.string());
  }
  // With the gate switched off, the missing file is not refused and the text decides the label.
  // The sniffer record still comes back, carrying the disabled reason.
  const ScopedEnv off("MIRN_MIME_GATE", "Off");
  const TypeGateResult unchecked = classify_page(fs::Env::posix(), act, dir.path() / "missing.png");
  EXPECT_EQ(unchecked.label, "birth");
  EXPECT_EQ((*unchecked.sniffer)["reason"], "mime_gate_disabled");
}

}  // namespace
}  // namespace mirn::extract
