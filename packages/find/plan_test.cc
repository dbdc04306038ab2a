/*
 * Tests plan_from_hints on hand-built bundles: one subject with nothing to search stops the
 * fan-out yet keeps its checklist and card, and an unresolved place renders its own line and
 * survives a JSON round trip unchanged.
 */
#include "find/plan.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/testing/harness.h"

namespace mirn::find {
namespace {

// surname copies name, so the two collapse into one alias in entities_from_plan.
extract::PersonHint subject_hint(std::string name, std::string place, std::optional<long long> year) {
  extract::PersonHint p;
  p.name = std::move(name);
  p.surname = p.name;
  p.place = std::move(place);
  p.birth_year = year;
  return p;
}

TEST(FindPlan, ASubjectWithNothingToSearchStopsTheFanOut) {
  extract::IntakeHintBundle bundle;
  // The second subject's name of a single space strips to empty, and with no place and no year it
  // has nothing to search on.
  bundle.people = {subject_hint("Rossi", "Bari", 1890), subject_hint(" ", "", std::nullopt)};
  const FindPlan plan = plan_from_hints("p", bundle, clock::Clock::system());
  ASSERT_EQ(plan.subjects.size(), 2u);
  EXPECT_FALSE(plan.subjects[0].open_urls.empty());
  EXPECT_TRUE(plan.subjects[1].open_urls.empty());
  EXPECT_EQ(plan.subjects[1].checklist.size(), 4u);  // kept
  EXPECT_FALSE(plan.subjects[1].next_action.id.empty());
  EXPECT_FALSE(plan.fan_out);
  EXPECT_EQ(plan.clarify_needed, (std::vector<std::string>{"person", "place", "date"}));
  // Only the first subject yields an entity; the blank one has no non-empty alias.
  EXPECT_EQ(plan.entities.size(), 1u);
  const std::string md = render_find_markdown(plan);
  EXPECT_NE(md.find("## Clarify before search (K249)\n\nNeed people / place / date before multi-system fan-out. "
                    "Needed: person, place, date.\n"),
            std::string::npos);
  // No place: neither prior line.
  const std::size_t second = md.find("## 2.");
  // facts spans the second subject's section, from its heading to its first subheading.
  const std::string facts = md.substr(second, md.find("###", second) - second);
  EXPECT_EQ(facts.find("- Belfiore"), std::string::npos) << facts;
  EXPECT_NE(md.substr(0, second).find("- Belfiore soft prior: `A662`"), std::string::npos);
}

TEST(FindPlan, UnresolvedPriorLineAndRoundTrip) {
  extract::IntakeHintBundle bundle;
  bundle.people = {subject_hint("Rossi", "Atlantide, Nowhere", 1890)};
  bundle.raw_places = {"Atlantide"};
  bundle.raw_years = {1890};
  FindPlan plan = plan_from_hints("p", bundle, clock::Clock::system());
  EXPECT_TRUE(plan.fan_out);
  EXPECT_NE(render_find_markdown(plan).find("- Belfiore: unresolved for `Atlantide` (fetch comuni cache or confirm "
                                            "spelling; frazione ≠ comune)\n"),
            std::string::npos);
  // Paths are set so the round trip also covers the paths object, with lineage_svg left out of the
  // JSON.
  plan.paths = FindPaths{"/v/p/playbook", "/v/p/playbook/find-plan.json", "/v/p/playbook/FIND.md", std::nullopt};
  const Json json = plan.to_json();
  // Equality shows from_json recovers every field to_json writes, the fixed constants included.
  EXPECT_EQ(FindPlan::from_json(json).to_json(), json);
  EXPECT_THROW(FindPlan::from_json(Json::array()), InvalidValueError);
}

}  // namespace
}  // namespace mirn::find
