/*
 * Checks triage_pathway end to end from JSON facts. The tests cover the pathway and source picked
 * by the first applicable route rule, red-flag codes in rule order, overrides and their
 * admin_halt, and soft flags from the country and regime inputs. They also check the exact JSON
 * shape of results and red flags. Facts enter through TriageFacts::from_json, and many cases
 * supply strings, numbers, arrays or a non-object to show that only a literal true or false is
 * read as a boolean.
 */
#include "citizenship/triage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "citizenship/pathways.h"
#include "common/testing/harness.h"

namespace mirn::citizenship {
namespace {

using mirn::testing::keys_of;

using Codes = std::vector<std::string>;

// Codes stay in the order triage reported them, so each comparison checks order as well as
// membership.
Codes red_codes(const TriageResult& result) {
  Codes codes;
  for (const RedFlag& flag : result.red_flags) codes.push_back(std::string(flag.code));
  return codes;
}

TEST(Triage, RoutesByTheFirstRuleThatHolds) {
  // One routing case: a label for the trace, the input facts, then the expected pathway text,
  // source and red-flag codes.
  struct Case {
    const char* what;
    Json facts;
    std::string pathway;
    std::string source;
    Codes red;
  };
  // Red codes follow RED_FLAG_RULES order while the pathway follows route priority; the
  // minor-issue row shows both, with MINOR_ISSUE listed before MATERNAL_1948 and the minor route
  // chosen.
  const Case cases[] = {
      {"no facts", Json::object(), "JS_ADMIN_CONSULATE", "default_admin", {}},
      {"maternal line", {{"maternal_child_born_before_1948", true}}, "JS_JUDICIAL_1948", "red_flag", {"MATERNAL_1948"}},
      {"minor issue comes before the maternal line",
       {{"maternal_child_born_before_1948", true}, {"next_gen_minor_at_naturalization", true}},
       "JS_JUDICIAL_MINOR",
       "red_flag",
       {"MINOR_ISSUE", "MATERNAL_1948"}},
      {"birth registration wins over halting flags",
       {{"registering_minor_foreign_birth", true},
        {"parent_already_recognized_italian", true},
        {"ancestor_naturalized_before_next_birth", true},
        {"marriage_to_italian", true}},
       "BIRTH_REG_ABROAD",
       "birth_reg",
       {"CHAIN_BROKEN_NAT_BEFORE_BIRTH"}},
      {"birth registration needs both facts",
       {{"registering_minor_foreign_birth", true}},
       "JS_ADMIN_CONSULATE",
       "default_admin",
       {}},
      {"marriage",
       {{"marriage_to_italian", true}, {"maternal_child_born_before_1948", true}},
       "NAT_MARRIAGE",
       "marriage",
       {"MATERNAL_1948"}},
      {"broken chain",
       {{"ancestor_naturalized_before_next_birth", true}},
       "NAT_RESIDENCY",
       "chain_broken_fallback",
       {"CHAIN_BROKEN_NAT_BEFORE_BIRTH"}},
      {"broken chain with an Italian parent or grandparent",
       {{"ancestor_naturalized_before_next_birth", true}, {"italian_parent_gp_residency_plan", true}},
       "NAT_RESIDENCY",
       "chain_broken_nat_2yr_hint",
       {"CHAIN_BROKEN_NAT_BEFORE_BIRTH"}},
      {"residency plan alone routes nowhere",
       {{"italian_parent_gp_residency_plan", true}},
       "JS_ADMIN_CONSULATE",
       "default_admin",
       {}},
      {"law 74 test failed",
       {{"meets_law74_parent_grandparent_exclusive_italian", false}},
       "JS_JUDICIAL_LAW74",
       "red_flag",
       {"LAW74_GENERATIONAL"}},
      {"law 74 test failed but filed in time",
       {{"meets_law74_parent_grandparent_exclusive_italian", false}, {"filed_before_2025_03_27_rome", true}},
       "JS_ADMIN_CONSULATE",
       "default_admin",
       {}},
      {"filed in time only as a text",
       {{"meets_law74_parent_grandparent_exclusive_italian", false}, {"filed_before_2025_03_27_rome", "true"}},
       "JS_JUDICIAL_LAW74",
       "red_flag",
       {"LAW74_GENERATIONAL"}},
      {"law 74 test as a text",
       {{"meets_law74_parent_grandparent_exclusive_italian", "false"}},
       "JS_ADMIN_CONSULATE",
       "default_admin",
       {}},
      {"name mismatch does not route",
       {{"severe_name_mismatch", true}},
       "JS_ADMIN_CONSULATE",
       "default_admin",
       {"NAME_MISMATCH"}},
      {"post-1992 nuance",
       {{"post_1992_bipolar_minor_issue", true}},
       "JS_JUDICIAL_MINOR",
       "red_flag",
       {"BIPOLIDI_MINOR_SOFT"}},
      {"safe harbor", {{"pre_2025_clear_intent_claim", true}}, "JS_JUDICIAL_LAW74", "red_flag", {"SAFE_HARBOR_SOFT"}},
      {"1948 before law 74",
       {{"pre_2025_clear_intent_claim", true}, {"maternal_child_born_before_1948", true}},
       "JS_JUDICIAL_1948",
       "red_flag",
       {"MATERNAL_1948", "SAFE_HARBOR_SOFT"}},
      {"comune preferred", {{"prefer_comune_residency", true}}, "JS_ADMIN_COMUNE", "prefer_comune", {}},
      // Routing reads facts as the flags do: only the exact true holds.
      {"marriage as the text false", {{"marriage_to_italian", "false"}}, "JS_ADMIN_CONSULATE", "default_admin", {}},
      {"marriage as a number", {{"marriage_to_italian", 1}}, "JS_ADMIN_CONSULATE", "default_admin", {}},
      {"birth registration as the text no",
       {{"registering_minor_foreign_birth", "no"}, {"parent_already_recognized_italian", true}},
       "JS_ADMIN_CONSULATE",
       "default_admin",
       {}},
      {"comune as a list", {{"prefer_comune_residency", Json::array({1})}}, "JS_ADMIN_CONSULATE", "default_admin", {}},
      {"not an object",
       Json::array({Json::object({{"marriage_to_italian", true}})}),
       "JS_ADMIN_CONSULATE",
       "default_admin",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // from_json takes any JSON, including the array in the last case, which yields no usable facts
    // and so the default route.
    const TriageResult result = triage_pathway(TriageFacts::from_json(c.facts));
    EXPECT_EQ(to_text(result.pathway), c.pathway);
    EXPECT_EQ(result.source, c.source);
    EXPECT_EQ(red_codes(result), c.red);
    EXPECT_FALSE(result.admin_halt);  // every halting flag routes away from the admin paths
  }
}

TEST(Triage, OverrideAlwaysWins) {
  // A single true fact that raises the halting CHAIN_BROKEN_NAT_BEFORE_BIRTH flag.
  const TriageFacts chain = TriageFacts::from_json({{"ancestor_naturalized_before_next_birth", true}});
  struct Case {
    PathwayId pathway;
    TriageFacts facts;
    bool admin_halt;
  };
  // admin_halt is expected only where the chain flag meets an administrative pathway; the
  // name-mismatch flag is raised but does not halt.
  const Case cases[] = {
      {PathwayId::kJsAdminConsulate, chain, true},
      {PathwayId::kJsAdminComune, chain, true},
      {PathwayId::kJsJudicial1948, chain, false},
      {PathwayId::kNatMarriage, chain, false},
      {PathwayId::kJsAdminConsulate, TriageFacts::from_json({{"severe_name_mismatch", true}}), false},
      {PathwayId::kJsAdminConsulate, TriageFacts(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(to_text(c.pathway)));
    const TriageResult result = triage_pathway(c.facts, c.pathway);
    EXPECT_EQ(result.pathway, c.pathway);
    EXPECT_EQ(result.source, "override");
    EXPECT_EQ(result.admin_halt, c.admin_halt);
    // Each of the two facts checked here raises exactly one red flag, and an override does not
    // suppress it.
    EXPECT_EQ(result.red_flags.size(),
              c.facts.is(Fact::kAncestorNaturalizedBeforeNextBirth, true) || c.facts.is(Fact::kSevereNameMismatch, true)
                  ? 1u
                  : 0u);
  }
}

TEST(Triage, SoftFlagsComeFromTheSameInputs) {
  // The law-74 test fails, but filing in time suppresses the red flag while the soft flag remains.
  const TriageFacts facts = TriageFacts::from_json(
      {{"meets_law74_parent_grandparent_exclusive_italian", false}, {"filed_before_2025_03_27_rome", true}});
  // Forcing the apostille for FR yields the mismatch soft flag, listed after the fact-driven one.
  const TriageResult result = triage_pathway(facts, std::nullopt, "FR", AuthRegime::kHagueApostille);
  Codes codes;
  for (const SoftFlag& flag : result.soft_flags) codes.push_back(std::string(to_text(flag.code)));
  EXPECT_EQ(codes, (Codes{"SF_LAW74_COSTITUZIONALE", "SF_AUTH_REGIME_MISMATCH"}));
  EXPECT_EQ(red_codes(result), Codes{});
}

TEST(Triage, JsonFormKeepsFactsAsGiven) {
  // Mixes a text where a boolean is expected, a nested object, a zero, and a key that is not a
  // fact.
  const Json given = {{"marriage_to_italian", "false"},
                      {"do_acta_unica_mask_claim", {{"nested", Json::array({1, nullptr})}}},
                      {"consular_cap_watch", 0},
                      {"not_a_fact", true}};
  const Json out = triage_pathway(TriageFacts::from_json(given)).to_json();
  EXPECT_EQ(keys_of(out), (std::vector<std::string>{"pathway", "source", "admin_halt", "red_flags", "soft_flags",
                                                    "disclaimer", "facts"}));
  // The text "false" for marriage does not route to NAT_MARRIAGE.
  EXPECT_EQ(out["pathway"], "JS_ADMIN_CONSULATE");
  EXPECT_EQ(out["red_flags"], Json::array());
  EXPECT_EQ(out["soft_flags"], Json::array());
  EXPECT_TRUE(
      out["disclaimer"].get<std::string>().starts_with("Not legal advice. Pathway IDs are checklist "
                                                       "templates \u2014 never 'you are eligible'."));

  const Json& facts = out["facts"];
  std::vector<std::string> expected_keys;
  for (const FactSpec& fact : TRIAGE_FACTS) expected_keys.push_back(std::string(fact.name));
  // facts lists every TRIAGE_FACTS name in table order, and the unknown key is dropped.
  EXPECT_EQ(keys_of(facts), expected_keys);
  // These two indices pin the order of TRIAGE_FACTS.
  EXPECT_EQ(expected_keys[22], "au_birth_on_or_after_1986_08_20");
  EXPECT_EQ(expected_keys[47], "do_acta_unica_mask_claim");
  // Values are echoed exactly as given, not normalized to booleans.
  EXPECT_EQ(facts["marriage_to_italian"], "false");
  EXPECT_EQ(facts["do_acta_unica_mask_claim"], given["do_acta_unica_mask_claim"]);
  EXPECT_EQ(facts["consular_cap_watch"], 0);
  std::size_t nulls = 0;
  for (const auto& [key, value] : facts.items()) nulls += value.is_null() ? 1 : 0;
  // Only the three known facts that were given carry values; every other fact serializes as null.
  EXPECT_EQ(nulls, kFactCount - 3);
  // Even empty facts serialize one key per fact.
  EXPECT_EQ(TriageFacts().to_json().size(), kFactCount);
}

TEST(Triage, RedFlagJsonForm) {
  const TriageResult result = triage_pathway(TriageFacts::from_json(
      {{"ancestor_naturalized_before_next_birth", true}, {"meets_law74_parent_grandparent_exclusive_italian", false}}));
  const Json flags = result.to_json()["red_flags"];
  ASSERT_EQ(flags.size(), 2u);
  // The chain flag comes first by rule order, with a null suggestion and halt_admin true.
  EXPECT_EQ(flags[0], Json::parse(R"json({"code": "CHAIN_BROKEN_NAT_BEFORE_BIRTH",
    "title": "Ancestor naturalized before next generation birth",
    "detail": "Administrative jure sanguinis chain is typically broken; bloodline claim via that ancestor is usually closed.",
    "suggested_pathway": null, "halt_admin": true})json"));
  EXPECT_EQ(keys_of(flags[1]),
            (std::vector<std::string>{"code", "title", "detail", "suggested_pathway", "halt_admin"}));
  // The law-74 flag gives its suggested pathway as the pathway's text name.
  EXPECT_EQ(flags[1]["suggested_pathway"], "JS_JUDICIAL_LAW74");
  EXPECT_EQ(flags[1]["detail"],
            "If admin rules require parent/grandparent exclusive Italian and facts fail that test, admin path may be "
            "closed. Confirm primary statute before deciding \u2014 [NEEDS VERIFICATION].");
}

}  // namespace
}  // namespace mirn::citizenship
