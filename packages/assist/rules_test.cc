/*
 * Exercises each rule through its output so that decision, reason text and precedence are all
 * pinned: which of several failing conditions is reported, how trimming and case affect matching,
 * and how mistyped JSON members are read.
 */
#include <gtest/gtest.h>

#include "assist/predicates.h"

namespace mirn::assist {
namespace {

TEST(Geometry, DistanceAndBox) {
  // The 1 km tolerance around 477 km checks the formula against a known city pair rather than
  // exact digits.
  EXPECT_NEAR(haversine_km(45.4642, 9.19, 41.9028, 12.4964), 477.0, 1.0);  // Milano to Roma
  EXPECT_DOUBLE_EQ(haversine_km(10, 20, 10, 20), 0.0);
  // Antipodal points on the equator give half the circumference, 6371·π, where sqrt(a) reaches
  // exactly 1.
  EXPECT_NEAR(haversine_km(0, 0, 0, 180), 6371.0 * 3.14159265358979323846, 1e-6);
  EXPECT_TRUE(point_in_bbox(45, 9, 45, 9, 46, 10));  // bounds included
  EXPECT_FALSE(point_in_bbox(44.99, 9, 45, 9, 46, 10));
  // With west 170 and east -170, west <= lon <= east can never hold, so every point is outside.
  EXPECT_FALSE(point_in_bbox(0, 179, -10, 170, 10, -170));  // across the antimeridian: not handled
}

TEST(PersistPivot, AdmitAndDecide) {
  // A blank name becomes unnamed, and the not-reviewed reason wins even though evidence is given.
  EXPECT_EQ(persist_pivot::admit("  ", false, "x").to_json(),
            (Json{{"ok", false}, {"action", "hold"}, {"reason", "unnamed: not reviewed"}}));
  EXPECT_EQ(persist_pivot::admit(" p ", true, " \n").reason, "p: empty evidence");
  EXPECT_EQ(persist_pivot::admit("p", true, "e").to_json(),
            (Json{{"ok", true}, {"action", "admit"}, {"reason", "p: reviewed with evidence"}}));
  // The second case shows 0, empty text and null as not truthy; the third shows contradiction
  // named ahead of verify_fail; the fourth shows the text yes as truthy.
  const struct {
    Json measurements;
    std::string action, reason;
  } cases[] = {
      {Json::object(), "persist", "s: measurements still support"},
      {Json{{"empty_archive", 0}, {"contradiction", ""}, {"verify_fail", nullptr}}, "persist",
       "s: measurements still support"},
      {Json{{"verify_fail", true}, {"contradiction", 1}}, "pivot", "s: contradiction falsifies persist"},
      {Json{{"verify_fail", "yes"}}, "pivot", "s: verify_fail falsifies persist"},
  };
  for (const auto& c : cases) {
    const Decision d = persist_pivot::decide(" s ", c.measurements);
    EXPECT_EQ(d.action, c.action) << c.measurements.dump();
    EXPECT_EQ(d.reason, c.reason) << c.measurements.dump();
  }
  // A null measurements value and an empty strategy still persist, under the label strategy.
  EXPECT_EQ(persist_pivot::decide("", nullptr).reason, "strategy: measurements still support");
}

TEST(Roles, RoleAndDrift) {
  EXPECT_EQ(role_for(" find.plan "), "Analyst");
  EXPECT_EQ(role_for("share.deploy"), "Architect");
  EXPECT_EQ(role_for("unknown.tool"), "Specialist");
  // The third case mixes a blank tool, which is skipped, with an unmapped one, which lands in
  // unmapped and also counts as Specialist toward the overlap.
  const struct {
    std::vector<std::string> tools;
    bool overlap, missing;
    std::string why;
  } cases[] = {
      {{"find.plan", "share.deploy"}, false, false, "no drift"},
      {{"truth.propose", "truth.propose"}, true, false, "overlap:Specialist"},
      {{"share.deploy", "x", "find.plan", "intake.read", " ", "truth.propose"},
       true,
       true,
       "overlap:Specialist,Analyst; unmapped:x"},
      {{"a"}, false, true, "unmapped:a"},
      {{}, false, false, "no drift"},
  };
  for (const auto& c : cases) {
    const Drift d = drift(c.tools);
    EXPECT_EQ(d.to_json(), (Json{{"overlap", c.overlap}, {"missing_scope", c.missing}, {"why", c.why}})) << c.why;
  }
}

// retries of 2.7 truncates to 2 and still raises N; the text x reads as 0 and leaves N at 1; the
// kind is matched after trimming and lowercasing.
TEST(SampleBudget, KindsAndRetries) {
  const struct {
    std::string kind;
    Json retries;
    int n;
    std::string why;
  } cases[] = {
      {"lookup", 2, 3, "retries=2 ≥ 2; raise sample N"},
      {" Brick_Wall ", 0, 3, "kind=brick_wall; raise sample N"},
      {"LOOKUP", 1, 1, "kind=lookup; easy paleography/lookup"},
      {"", nullptr, 1, "kind=default; low N"},
      {"other", "x", 1, "kind=other; low N"},
      {"other", 2.7, 3, "retries=2 ≥ 2; raise sample N"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(budget_for(c.kind, c.retries).to_json(), (Json{{"n", c.n}, {"why", c.why}})) << c.kind;
  }
}

TEST(TernaryGate, BlastAndVerification) {
  // A verified step is accepted whatever its blast; unverified ones split on blast, and "higher"
  // is not one of the high spellings.
  const struct {
    std::string blast;
    bool verified;
    std::string answer;
  } cases[] = {
      {" HIGH-blast ", true, "accept"}, {"high", false, "escalate"}, {"high_blast", false, "escalate"},
      {"low", true, "accept"},          {"", false, "reject"},       {"higher", false, "reject"},
  };
  for (const auto& c : cases) EXPECT_EQ(gate(c.blast, c.verified), c.answer) << c.blast;
}

// Each case turns one more input true, so the reason moves to the next false input in order.
TEST(CloudOcr, FirstFalseInputNamed) {
  const struct {
    bool classifier, stripped, confirmed, ok;
    std::string reason;
  } cases[] = {
      {false, false, false, false, "classifier_ok=false"},
      {true, false, false, false, "stripped=false"},
      {true, true, false, false, "confirmed=false"},
      {true, true, true, true, "classifier_ok+stripped+confirmed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allow_cloud_ocr(c.classifier, c.stripped, c.confirmed).to_json(),
              (Json{{"ok", c.ok}, {"reason", c.reason}}));
  }
}

TEST(Withhold, HardActionsFlagsAndNeededFields) {
  // The first case shows the hard action winning over a harmless state, outbound_ssn as 1 shows
  // flags must be boolean true, and the needed cases show the fixed people, place, date order,
  // blank values ignored, 0 counted as open and a non-object needed ignored.
  const struct {
    std::string action;
    Json state;
    std::string decision, reason, detector;
  } cases[] = {
      {" truth.approve ", Json{{"needed", Json::object()}}, "withhold",
       "truth.approve requires human Approve; policy core withholds", "hard_action"},
      {"auto_approve", nullptr, "withhold", "auto_approve requires human Approve; policy core withholds",
       "hard_action"},
      {"write_truth_ged", nullptr, "withhold", "write_truth_ged requires human Approve; policy core withholds",
       "hard_action"},
      {"find.plan", Json{{"ssn_like", true}}, "withhold", "outbound SSN-like material in trusted flags", "ssn_flag"},
      {"find.plan", Json{{"outbound_ssn", 1}}, "allow", "trusted state permits", "none"},
      {"find.plan", Json{{"needed", {{"date", "1890"}, {"people", " x "}, {"place", "  "}}}}, "revise",
       "clarify people,date before act", "needed_fields"},
      {"find.plan", Json{{"needed", {{"people", nullptr}, {"place", 0}}}}, "revise", "clarify place before act",
       "needed_fields"},
      {"find.plan", Json{{"needed", "people"}}, "allow", "trusted state permits", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withhold_decide(c.action, c.state).to_json(),
              (Json{{"decision", c.decision}, {"reason", c.reason}, {"detector", c.detector}}))
        << c.action << " " << c.state.dump();
  }
}

}  // namespace
}  // namespace mirn::assist
