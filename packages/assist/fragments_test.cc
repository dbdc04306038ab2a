/*
 * Table tests for validate_fragment_set, covering provenance and web-consensus refusals, and for
 * rank, covering which stream wins, the why text and the sorted hits.
 */
#include <gtest/gtest.h>

#include "assist/predicates.h"

namespace mirn::assist {
namespace {

TEST(FragmentSet, ProvenanceAndWebConsensus) {
  // In "two of three alike" the first two texts lower to the same words (overlap 1) and each
  // shares one of three distinct words with "Rossi Napoli" (1/3), a mean near 0.56.
  const struct {
    std::string name;
    Json fragments;
    bool ok;
    std::string reason;
  } cases[] = {
      {"empty", Json::array(), true, "empty set"},
      {"missing provenance", Json::parse(R"([{"text":"a","provenance":"doc"},{"text":"b","provenance":""}])"), false,
       "fragment 1 missing provenance (K245)"},
      {"three web fragments without words", Json::parse(R"([{"text":"a b","provenance":"web:x"},
        {"text":"c","provenance":"web:y"},{"text":"","provenance":"web:z"}])"),
       false, "unexplained web consensus (n=3 mean_overlap=1.00 — K245)"},
      {"a source reference explains", Json::parse(R"([{"text":"a","provenance":"web:x","source_ref":"r"},
        {"text":"c","provenance":"web:y"},{"text":"","provenance":"web:z"}])"),
       true, "set ok"},
      {"different texts", Json::parse(R"([{"text":"Rossi Milano","provenance":"web:x"},
        {"text":"Bianchi Torino","provenance":"web:y"},{"text":"Verdi Napoli","provenance":"web:z"}])"),
       true, "set ok"},
      {"two of three alike", Json::parse(R"([{"text":"Rossi Milano","provenance":"web:x"},
        {"text":"ROSSI milano","provenance":"web:y"},{"text":"Rossi Napoli","provenance":"web:z"}])"),
       false, "unexplained web consensus (n=3 mean_overlap=0.56 — K245)"},  // (1 + 1/3 + 1/3) / 3
  };
  for (const auto& c : cases) {
    const Verdict v = validate_fragment_set(c.fragments);
    EXPECT_EQ(v.ok, c.ok) << c.name;
    EXPECT_EQ(v.reason, c.reason) << c.name;
  }
}

// The first case returns no hits: there are no facts and the only note falls below the 0.5 cut, so
// the why names none at score 0.0.
TEST(Rank, BetterStreamNamed) {
  // In "fact wins" the query holds marco, rossi and milano: f1 scores 2, f2 1, and n1 0.9 × 1 =
  // 0.9, so the fact stream wins; in "note wins" the salience arrives as the string "0.9" and
  // gives 0.9 × 2 = 1.8 against 1.0.
  const struct {
    std::string name, query;
    Json facts, notes;
    std::string stream, why;
    Json hits;
  } cases[] = {
      {"no facts, a note below 0.5", "rossi", Json::array(),
       Json::parse(R"([{"id":"n1","text":"rossi","salience":0.4}])"), "semantic", "semantic fact none at score 0.0",
       Json::array()},
      {"fact wins", "marco rossi milano",
       Json::parse(R"([{"id":"f1","text":"Marco Rossi"},{"id":"f2","text":"Rossi"}])"),
       Json::parse(R"([{"id":"n1","text":"rossi","salience":0.9}])"), "semantic", "semantic fact f1 at score 2.0",
       Json::parse(R"([{"id":"f1","stream":"semantic","score":2.0},{"id":"f2","stream":"semantic","score":1.0},
         {"id":"n1","stream":"salience","score":0.9}])")},
      {"note wins", "marco rossi", Json::parse(R"([{"id":"f1","text":"rossi"}])"),
       Json::parse(R"([{"id":"n1","text":"marco rossi","salience":"0.9"}])"), "salience",
       "salience note n1 beat semantic f1",
       Json::parse(R"([{"id":"n1","stream":"salience","score":1.8},{"id":"f1","stream":"semantic","score":1.0}])")},
      {"ids as text", "a b c", Json::parse(R"([{"id":7,"text":"a b c"}])"), Json::array(), "semantic",
       "semantic fact 7 at score 3.0", Json::parse(R"([{"id":7,"stream":"semantic","score":3.0}])")},
  };
  // Hits compare as whole JSON, so order, stream names and scores must all match.
  for (const auto& c : cases) {
    const Ranking r = rank(c.query, c.facts, c.notes);
    EXPECT_EQ(r.stream, c.stream) << c.name;
    EXPECT_EQ(r.why, c.why) << c.name;
    EXPECT_EQ(r.hits, c.hits) << c.name;
  }
  // 0.6 * 3 is not 1.8 in binary: shortest digits show it.
  const Ranking odd = rank("a b c", Json::parse(R"([{"id":"f","text":"a"}])"),
                           Json::parse(R"([{"id":"n","text":"a b c","salience":0.6}])"));
  // The note scores 0.6 × 3, just under 1.8 but above the fact's 1, so the note still wins.
  EXPECT_EQ(odd.why, "salience note n beat semantic f");
  EXPECT_EQ(json::format_float(odd.hits[0]["score"].get<double>()), "1.7999999999999998");
}

}  // namespace
}  // namespace mirn::assist
