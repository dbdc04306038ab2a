/*
 * Checks the pathway table through its public functions: the listing order and record keys, one
 * full metadata record, the admin and judicial predicates, the stage list for each family, and the
 * exact-text parsing with its error messages. Pathways are looped over in case tables, with
 * SCOPED_TRACE naming the pathway that fails.
 */
#include "citizenship/pathways.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/harness.h"

namespace mirn::citizenship {
namespace {

using mirn::testing::failure_of;
using mirn::testing::keys_of;

TEST(Pathways, ListedInTheirFixedOrder) {
  const Json list = list_pathways();
  std::vector<std::string> ids;
  for (const Json& record : list) ids.push_back(record["id"]);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"BIRTH_REG_ABROAD", "JS_ADMIN_CONSULATE", "JS_ADMIN_COMUNE", "JS_JUDICIAL_1948",
                                      "JS_JUDICIAL_MINOR", "JS_JUDICIAL_LAW74", "NAT_MARRIAGE", "NAT_RESIDENCY"}));
  for (const Json& record : list) {
    EXPECT_EQ(keys_of(record), (std::vector<std::string>{"id", "title", "venue", "kind", "aka", "note"}));
    // Every listed id must survive parse_pathway and to_text unchanged, which ties the listed text
    // to the parser.
    EXPECT_EQ(to_text(parse_pathway(record["id"].get<std::string>())), record["id"]);
  }
}

TEST(Pathways, MetaOfOnePathway) {
  const Json expected = Json::parse(R"json({"id": "NAT_MARRIAGE",
    "title": "Naturalization by marriage (Art. 5 Law 91/1992)",
    "venue": "Prefettura / consulate / Portale Servizi", "kind": "naturalization",
    "aka": "JM_MARRIAGE_ART5", "note": ""})json");
  EXPECT_EQ(pathway_meta(PathwayId::kNatMarriage), expected);
  // aka is present on every record, as the empty text when a pathway has no alias.
  EXPECT_EQ(pathway_meta(PathwayId::kJsAdminConsulate)["aka"], "");
}

TEST(Pathways, KindsDecideAdminAndJudicial) {
  struct Case {
    PathwayId id;
    bool admin;
    bool judicial;
  };
  // Each row gives the expected admin and judicial answers; birth and naturalization pathways are
  // neither, and no pathway is both.
  const Case cases[] = {
      {PathwayId::kBirthRegAbroad, false, false}, {PathwayId::kJsAdminConsulate, true, false},
      {PathwayId::kJsAdminComune, true, false},   {PathwayId::kJsJudicial1948, false, true},
      {PathwayId::kJsJudicialMinor, false, true}, {PathwayId::kJsJudicialLaw74, false, true},
      {PathwayId::kNatMarriage, false, false},    {PathwayId::kNatResidency, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(to_text(c.id)));
    EXPECT_EQ(is_admin_pathway(c.id), c.admin);
    EXPECT_EQ(is_judicial_pathway(c.id), c.judicial);
  }
}

TEST(Pathways, StagesFollowTheFamilyOfThePathway) {
  const std::string consulate_line = "Consulate admin: certified Italian translation recognized by that consulate";
  const std::string sworn_line = "Comune/court: *traduzione asseverata* (sworn) in Italy";
  struct Case {
    PathwayId id;
    std::vector<int> steps;
    std::string step5_line;  // "" for the short families
    std::string step6_title;
  };
  // Jure sanguinis pathways get triage plus steps 1 to 7, so eight stages numbered 0 to 7.
  const std::vector<int> js = {0, 1, 2, 3, 4, 5, 6, 7};
  const Case cases[] = {
      {PathwayId::kBirthRegAbroad, {0, 1, 2}, "", "Register with consulate / AIRE"},
      {PathwayId::kNatMarriage, {0, 1, 2}, "", "Apostille → translate → file"},
      {PathwayId::kNatResidency, {0, 1, 2}, "", "Apostille → translate → file"},
      {PathwayId::kJsAdminConsulate, js, consulate_line, "Forms + Prenot@Mi + submit"},
      {PathwayId::kJsAdminComune, js, sworn_line, "Establish residency + file at comune"},
      {PathwayId::kJsJudicial1948, js, sworn_line, "Judicial filing with Italian counsel"},
      {PathwayId::kJsJudicialMinor, js, sworn_line, "Judicial filing with Italian counsel"},
      {PathwayId::kJsJudicialLaw74, js, sworn_line, "Judicial filing with Italian counsel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(to_text(c.id)));
    const Json stages = stages_for_pathway(c.id);
    std::vector<int> steps;
    for (const Json& stage : stages) steps.push_back(stage["step"]);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(stages[0]["title"], "Eligibility triage (not legal advice)");
    EXPECT_EQ(stages[0]["actions"].size(), 4u);
    // Short families have only triage and two more stages, so step6_title is checked against the
    // last stage, at index 2.
    if (c.step5_line.empty()) {
      EXPECT_EQ(stages[2]["title"], c.step6_title);
    } else {
      // Index 5 is the row's translate stage, 6 its filing stage and 7 the shared
      // after-recognition stage, following the order in stages_for_pathway.
      EXPECT_EQ(stages[5]["title"], "Translate (venue fork)");
      EXPECT_EQ(stages[5]["actions"][0], c.step5_line);
      EXPECT_EQ(stages[5]["actions"].size(), 2u);
      EXPECT_EQ(stages[6]["title"], c.step6_title);
      EXPECT_EQ(stages[7]["title"], "After recognition — AIRE + passport pack");
    }
    // Only jure-sanguinis step 1 has failure modes; no empty list elsewhere.
    for (const Json& stage : stages) {
      const bool has = stage.contains("failure_modes");
      // failure_modes is expected only on step 1 of a jure sanguinis list, because stage_json
      // leaves the key out wherever the list is empty.
      EXPECT_EQ(has, !c.step5_line.empty() && stage["step"] == 1) << stage["step"];
      const std::vector<std::string> keys = keys_of(stage);
      // Only the first four keys are compared, since a stage may also carry failure_modes after
      // them.
      EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
                (std::vector<std::string>{"step", "title", "actions", "done_when"}));
    }
    if (!c.step5_line.empty()) {
      EXPECT_EQ(stages[1]["failure_modes"],
                Json::parse(R"(["Estratto omitted marginalia", "Wrong comune / soppresso successor"])"));
    }
  }
  // The filing stage differs by pathway: here the consulate one has four actions and the comune
  // one its own done_when text.
  EXPECT_EQ(stages_for_pathway(PathwayId::kJsAdminConsulate)[6]["actions"].size(), 4u);
  EXPECT_EQ(stages_for_pathway(PathwayId::kJsAdminComune)[6]["done_when"],
            "Comune accepts filing; permesso in process");
}

TEST(Pathways, OnlyTheExactIdsAreAccepted) {
  EXPECT_EQ(parse_pathway("JS_JUDICIAL_LAW74"), PathwayId::kJsJudicialLaw74);
  struct Case {
    std::string text;
    std::string message;
  };
  // Near misses (lower case, empty, a leading space, a trailing newline, an accented letter) are
  // all rejected, which shows no trimming or case folding; the message quotes the text as given.
  const Case cases[] = {
      {"js_admin_consulate", "'js_admin_consulate' is not a valid PathwayId"},
      {"", "'' is not a valid PathwayId"},
      {" JS_ADMIN_CONSULATE", "' JS_ADMIN_CONSULATE' is not a valid PathwayId"},
      {"JS_ADMIN_CONSULATE\n", "'JS_ADMIN_CONSULATE\\n' is not a valid PathwayId"},
      {"NAT_MARRIAGÉ", "'NAT_MARRIAGÉ' is not a valid PathwayId"},
      {"it's", "\"it's\" is not a valid PathwayId"},
  };
  for (const Case& c : cases) {
    // failure_of runs the lambda and returns the message of what it throws.
    EXPECT_EQ(failure_of([&] { parse_pathway(c.text); }), c.message);
  }
  EXPECT_EQ(optional_pathway(""), std::nullopt);
  EXPECT_EQ(optional_pathway("NAT_RESIDENCY"), PathwayId::kNatResidency);
  // optional_pathway does no case folding either; only the empty text is treated as no choice.
  EXPECT_EQ(failure_of([] { optional_pathway("nat_residency"); }), "'nat_residency' is not a valid PathwayId");
}

}  // namespace
}  // namespace mirn::citizenship
