/*
 * Exercises the extraction evaluation harness through its public functions: scoring and grounding
 * a claim against the synthetic gold record, the cost per page, fault injection and baseline
 * pairing, version audits, terminal-state grading, repeat rates and variance-based task picking.
 * Each test builds its inputs in memory. Results are compared key by key or as whole one-line JSON
 * text, so the order of keys in every result is part of what is checked.
 */
#include "extract/eval_harness.h"

#include <gtest/gtest.h>

#include "common/testing/harness.h"

namespace mirn::extract {
namespace {

using ::mirn::testing::failure_of;
using ::mirn::testing::keys_of;

// A single exhibit with a 64-character hash; scoring the gold record against it grounds, so the
// tests reuse it wherever grounding should succeed.
const Json kExhibit = Json::array({{{"sha256", std::string(64, 'a')}}});

TEST(EvalHarness, ScoresFieldsAndGroundsOnTheExhibit) {
  const Json scored = score_extract(rossi_gold(), rossi_gold(), kExhibit);
  // keys_of compares the keys in order, so adding, dropping or reordering a result key breaks this
  // test.
  EXPECT_EQ(keys_of(scored),
            (std::vector<std::string>{"case_id", "held_out", "harness_version", "value_f1", "grounded",
                                      "cents_per_page", "k275", "k282", "ok", "llm_nas", "truth_ged_written"}));
  EXPECT_EQ(scored["value_f1"], 1.0);
  EXPECT_EQ(scored["grounded"], true);
  EXPECT_EQ(scored["ok"], true);
  // The gold page is the number 1, so the cost is 12 cents divided by one page.
  EXPECT_EQ(scored["cents_per_page"], 12.0);
  EXPECT_EQ(scored["held_out"], true);
  EXPECT_EQ(json::line(scored["k275"]),
            R"({"harness": "mirn-extract-eval", "judging": "durable-exhibits", "evaluation_cue": "rossi-synthetic", )"
            R"("judge_backbone": "deterministic-schema", "self_report_ok": null, "durable_ok": true})");
  EXPECT_EQ(keys_of(scored["k282"]),
            (std::vector<std::string>{"endpoint", "activity_ok", "verification_ok", "treatment_blind"}));
  EXPECT_EQ(scored["k282"]["endpoint"]["outcome_rule"], "value_f1==1 and exhibit hash+page match");

  // With no exhibits every field still matches, but ok also needs grounding, so it is false.
  const Json unexhibited = score_extract(rossi_gold());
  EXPECT_EQ(unexhibited["value_f1"], 1.0);
  EXPECT_EQ(unexhibited["ok"], false);

  // The text "1" matches the page field but is not the page: no grounding.
  Json text_page = rossi_gold();
  text_page["page"] = "1";
  EXPECT_EQ(score_extract(text_page, rossi_gold(), kExhibit)["value_f1"], 1.0);
  EXPECT_EQ(score_extract(text_page, rossi_gold(), kExhibit)["grounded"], false);
  // 1.0 equals 1 as a value, though its text ("1.0") misses the field.
  Json float_page = rossi_gold();
  float_page["page"] = 1.0;
  EXPECT_EQ(score_extract(float_page, rossi_gold(), kExhibit)["grounded"], true);
  // The page no longer matches as text, so four of the five SCORED_FIELDS match: value_f1 is 4/5 =
  // 0.8.
  EXPECT_EQ(score_extract(float_page, rossi_gold(), kExhibit)["value_f1"], 0.8);
  // An exhibit may name its hash either way; the self-report is only recorded.
  const Json named = Json::array({{{"sha256", nullptr}, {"exhibit_sha256", std::string(64, 'a')}}});
  // The null sha256 does not hide the exhibit_sha256 beside it, and passing false as the
  // self-report leaves ok true.
  const Json reported = score_extract(rossi_gold(), rossi_gold(), named, false);
  EXPECT_EQ(reported["ok"], true);
  EXPECT_EQ(reported["k275"]["self_report_ok"], false);
  // An empty claim matches no field, so activity_ok in k282 is false.
  EXPECT_EQ(score_extract(Json::object())["k282"]["activity_ok"], false);
}

TEST(EvalHarness, PagesSetTheCostPerPage) {
  const struct {
    Json page;
    double cents;
  } cases[] = {{3, 4.0}, {7, 1.71}, {"2", 6.0}, {2.9, 6.0}, {0, 12.0}, {nullptr, 12.0}, {-5, 12.0}, {"", 12.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(score_extract(Json{{"page", c.page}})["cents_per_page"], c.cents) << c.page.dump();
  }
  // Text that is not a whole number and a list must raise rather than be priced; the check only
  // needs failure_of to report something other than "<no failure>".
  for (const Json& bad : {Json("2.0"), Json("two"), Json::array({1})}) {
    EXPECT_NE(failure_of([&] { score_extract(Json{{"page", bad}}); }), "<no failure>") << bad.dump();
  }
}

TEST(EvalHarness, FaultsAndTheirPairs) {
  EXPECT_EQ(inject_fault(rossi_gold(), "truncated_htr")["name"], "Marco");
  EXPECT_EQ(inject_fault(rossi_gold(), "odd_date")["birth_year"], "1901-xx");
  EXPECT_EQ(inject_fault(rossi_gold(), "malformed_act")["act_number"], "");
  const Json before = rossi_gold();
  // An unknown kind raises with its name quoted, and the gold record is compared afterwards to
  // show that the failed injection left it unchanged.
  EXPECT_EQ(failure_of([] { inject_fault(rossi_gold(), "flipped_page"); }), "unknown fault: 'flipped_page'");
  EXPECT_EQ(rossi_gold(), before);

  // With no current claim both sides score the truncated record, so both fail and their
  // classifications agree.
  const Json paired = pair_fault("truncated_htr");
  EXPECT_EQ(
      json::line(paired),
      R"({"kind": "truncated_htr", "kernel_varied": "scorer-only", "baseline_ok": false, "current_ok": false, )"
      R"("same_classification": true, "baseline_kernel": "frozen-scorer-v0", "harness_version": "wave4-eval-0.1"})");
  // The gold record as the current claim passes while the faulty baseline fails, so the
  // classifications differ.
  const Json fixed = pair_fault("odd_date", rossi_gold());
  EXPECT_EQ(fixed["current_ok"], true);
  EXPECT_EQ(fixed["same_classification"], false);
}

TEST(EvalHarness, AuditsTerminalStatesAndRepeats) {
  // The held-out ids come from HELD_OUT_CASE_IDS; the changed list and the operator gate are
  // echoed as given.
  EXPECT_EQ(
      json::line(version_audit(Json::array({"scorer"}), "ops")),
      R"({"harness_version": "wave4-eval-0.1", "changed": ["scorer"], "held_out_untouched": true, )"
      R"("held_out_case_ids": ["heldout-rossi-birth-1901"], "operator_gate": "ops", "unbounded_self_modify": false})");

  const Json backend = {{"status", "filed"}, {"count", 2}, {"extra_key", 1}};
  const Json expected = {{"status", "filed"}, {"count", "2"}, {"owner", "ops"}};
  // count is 2 in the backend but "2" expected and is still not wrong, so 2 and "2" agree. The
  // backend's extra_key is not reported; missing lists the absent backend key, then the absent
  // effect.
  const Json graded = terminal_state(backend, Json::array({"mail", "log"}), expected, Json::array({"log", "page"}),
                                     Json::array({"hello"}));
  EXPECT_EQ(json::line(graded),
            R"({"ok": false, "wrong": [], "missing": ["owner", "page"], "extra": ["mail"], "dialogue": ["hello"]})");
  // An extra side effect fails a state whose backend matches.
  const Json extra = terminal_state({{"a", 1}}, Json::array({"x"}), {{"a", 1}}, Json::array());
  EXPECT_EQ(extra["ok"], false);
  EXPECT_EQ(extra["extra"], Json::array({"x"}));
  // A value that differs is listed under wrong by its key.
  EXPECT_EQ(terminal_state({{"a", 1}}, Json::array(), {{"a", 2}}, Json::array())["wrong"], Json::array({"a"}));
  // With no dialogue given, the result carries an empty list.
  EXPECT_EQ(terminal_state(Json::object(), Json::array(), Json::object(), Json::array())["dialogue"], Json::array());

  // An empty run has no first pass and no all-pass, so both are false.
  EXPECT_EQ(json::line(repeat_rate({})), R"({"n": 0, "pass_at_1": false, "pass_n": false, "isolated": true})");
  // pass_at_1 follows the first outcome, while pass_n needs every outcome true.
  EXPECT_EQ(json::line(repeat_rate({true, false, true})),
            R"({"n": 3, "pass_at_1": true, "pass_n": false, "isolated": true})");
}

TEST(EvalHarness, PicksTheTasksWhoseScoresVaryMost) {
  const Json scores = json::parse(R"({"a": [1, 1], "b": [0, 1]})");
  // a's scores have variance 0 and b's 0.25, so k = 1 picks b. inclusion_prob is 1 of 2 tasks,
  // 0.5, and estimated_full is b's mean, 0.5. With k = 5 the probability caps at 1.0 and the mean
  // of all four scores is 0.75.
  EXPECT_EQ(json::line(sample_val_tasks(scores, 1)),
            R"({"picked": ["b"], "inclusion_prob": 0.5, "estimated_full": 0.5})");
  EXPECT_EQ(json::line(sample_val_tasks(scores, 5)),
            R"({"picked": ["b", "a"], "inclusion_prob": 1.0, "estimated_full": 0.75})");
  EXPECT_EQ(json::line(sample_val_tasks(scores, -2)),
            R"({"picked": [], "inclusion_prob": 0.0, "estimated_full": 0.0})");
  // A negative k picks nothing with probability 0.0, while an empty task set reports probability
  // 1.0.
  EXPECT_EQ(json::line(sample_val_tasks(Json::object(), 3)),
            R"({"picked": [], "inclusion_prob": 1.0, "estimated_full": 0.0})");
  // Ties go by task id; a single score and no scores vary by nothing.
  EXPECT_EQ(sample_val_tasks(json::parse(R"({"z": [], "m": [4], "c": [2, 2]})"), 3)["picked"],
            Json::array({"c", "m", "z"}));
}

}  // namespace
}  // namespace mirn::extract
