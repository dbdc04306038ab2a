/*
 * Tests the kin-graph retrieval steps: scoring each person against an anchor query, picking the
 * best anchors, expanding from anchors over kin and same-place edges, ranking the expanded hits,
 * building a query from hints JSON, and writing retrieve reports. Most tests build a small GEDCOM
 * graph with graph_of and person, then compare results rendered as plain strings, so an expected
 * order reads directly. The fixture points MIRN_COMUNI_CACHE at a fresh temporary directory for
 * each test. The described helper renders each hit as "xref anchor|via anchor hop [edges]".
 */
#include "kg/retrieve.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/decimal.h"
#include "common/json.h"
#include "common/testing/harness.h"
#include "kg/graph_testing.h"
#include "truth/gedcom.h"

namespace mirn::kg {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class RetrieveTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the directory exists before the next member reads
  // its path. Reordering the two members would hand an unbuilt path to the environment variable.
  TempDir cache;
  ScopedEnv comuni{"MIRN_COMUNI_CACHE", cache.path().string()};
};

// Dereferences the result of find, so the xref must exist in the graph. The reason list is fixed
// at {"surname"} because expansion tests only need the node and the score.
ScoredAnchor anchor(const KinGraph& graph, const std::string& xref, double score) {
  return ScoredAnchor{*graph.find(xref), score, {"surname"}};
}

// xref -> "via hop path" for every hit, in the order of the hits.
std::vector<std::string> described(const KinGraph& graph, const std::vector<ExpandedHit>& hits) {
  std::vector<std::string> out;
  for (const ExpandedHit& hit : hits) {
    std::string path;
    // Joins edge type names with commas. An anchor has an empty path, which renders as "[]".
    for (const EdgeType t : hit.edge_path) path += (path.empty() ? "" : ",") + std::string(edge_type_name(t));
    // An anchor prints " anchor"; any other hit names the xref of the anchor it was reached from.
    // Example: "@X@ via @A@ 1 [parent]".
    out.push_back(graph.node(hit.node).xref + (hit.is_anchor ? " anchor" : " via " + graph.node(hit.via_anchor).xref) +
                  " " + std::to_string(hit.hop_distance) + " [" + path + "]");
  }
  return out;
}

// Each case lists only the people expected to score. Everyone absent from its map must get no
// score from score_person, because the whole map is compared at once.
TEST_F(RetrieveTest, AnchorScoresAddInOrderAndExcludeBelowTheFloor) {
  const KinGraph graph = graph_of(person("@R1@", "Marco /Rossi/", "1850", "Padula, Salerno") +
                                  person("@R2@", "Maria Rossini", "1853", "Lecce") +
                                  person("@B1@", "Anna /Bianchi/", "1870", "San Marco Argentano") +
                                  person("@B2@", "Ugo /Bianchi/") + person("@D1@", "Anna /Di Stefano/", "1849"));
  struct Case {
    AnchorQuery query;
    std::map<std::string, std::pair<double, std::vector<std::string>>> scored;  // the others are excluded
  };
  const Case cases[] = {
      {{.person_xref = "@B2@", .surname = "Nobody"}, {{"@B2@", {1.0, {"person_xref"}}}}},
      {{.person_xref = "@absent@"}, {}},
      // The surname matches the normalised surname or lies inside the name.
      {{.surname = "ROSSI"}, {{"@R1@", {0.55, {"surname"}}}, {"@R2@", {0.55, {"surname"}}}}},
      {{.surname = "Di Stefano"}, {{"@D1@", {0.55, {"surname"}}}}},
      {{.surname = "Verdi"}, {}},
      {{.birth_year = 1850},
       {{"@R1@", {0.35, {"birth_year_exact"}}},
        {"@R2@", {0.23, {"birth_year_window"}}},
        {"@D1@", {0.23, {"birth_year_window"}}}}},
      // A far year takes 0.15 off; surname, year and place cap at 1.0.
      {{.surname = "Rossi", .birth_year = 1856, .place = "Padula"},
       {{"@R1@", {0.55 - 0.15 + 0.25 * 0.85, {"surname", "place"}}},
        {"@R2@", {0.68, {"surname", "birth_year_window"}}}}},
      {{.surname = "Rossi", .birth_year = 1850, .place = "Padula"},
       {{"@R1@", {1.0, {"surname", "birth_year_exact", "place"}}}, {"@R2@", {0.68, {"surname", "birth_year_window"}}}}},
      // Place only: the key (a name off the comuni list, or a cadastral
      // code), the whole place, the first word.
      {{.place = "Lecce, Italia"}, {{"@R2@", {0.30, {"place"}}}}},
      {{.place = "G226"}, {{"@R1@", {0.30, {"place"}}}}},
      {{.place = "Padula"}, {{"@R1@", {0.05 + 0.25 * 0.85, {"place"}}}}},
      {{.place = "San Giovanni"}, {{"@B1@", {0.225, {"place"}}}}},
      {{.surname = "Bianchi", .place = "Roma"}, {{"@B1@", {0.5, {"surname"}}}, {"@B2@", {0.5, {"surname"}}}}},
      // A surname of particles only counts as none.
      {{.surname = "di", .birth_year = 1849},
       {{"@D1@", {0.35, {"birth_year_exact"}}},
        {"@R1@", {0.23, {"birth_year_window"}}},
        {"@R2@", {0.23, {"birth_year_window"}}}}},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::pair<double, std::vector<std::string>>> got;
    for (KinGraph::Index i = 0; i < graph.size(); ++i) {
      // An empty optional means the person is excluded from this query.
      if (const auto scored = score_person(graph, i, c.query)) {
        // Rounds to four places so that sums such as 0.55 - 0.15 + 0.25 * 0.85 compare equal to
        // the expected literal. The reasons must match in order as well.
        got[graph.node(i).xref] = {round_decimal(scored->score, 4), scored->reasons};
      }
    }
    auto want = c.scored;
    // The expectations get the same four-place rounding as the results, so both sides go through
    // one function.
    for (auto& [xref, score] : want) score.first = round_decimal(score.first, 4);
    // On failure, prints the surname and the place of the query, with "" standing in for an absent
    // field.
    EXPECT_EQ(got, want) << json::line(Json{c.query.surname.value_or(""), c.query.place.value_or("")});
  }
}

// Nine people share the name Ada Rossi. @P1@ and @P2@ score an exact birth year and the rest a
// window year. The top five are therefore @P1@ and @P2@, followed by @P3@ to @P5@ by xref.
TEST_F(RetrieveTest, AnchorsAreTheBestFiveByScoreThenXref) {
  std::string tree;
  // Counting down writes @P9@ first, so the graph's order is the reverse of xref order. The
  // expected result can only come from sorting on xref, not from insertion order.
  for (int i = 9; i >= 1; --i) tree += person("@P" + std::to_string(i) + "@", "Ada /Rossi/", i <= 2 ? "1850" : "1851");
  const KinGraph graph = graph_of(tree);
  std::vector<std::string> xrefs;
  for (const ScoredAnchor& a : find_anchors(graph, {.surname = "Rossi", .birth_year = 1850})) {
    xrefs.push_back(graph.node(a.node).xref);
  }
  EXPECT_EQ(xrefs, (std::vector<std::string>{"@P1@", "@P2@", "@P3@", "@P4@", "@P5@"}));
  // An empty graph gives no anchors rather than failing.
  EXPECT_TRUE(find_anchors(KinGraph(), {.surname = "Rossi"}).empty());
}

// A and B are spouses with the child X; B's parent is Q.
const std::string kFamily = person("@A@", "A /A/") + person("@B@", "B /B/") + person("@X@", "X /X/") +
                            person("@Q@", "Q /Q/") + "0 @F1@ FAM\n1 HUSB @A@\n1 WIFE @B@\n1 CHIL @X@\n" +
                            "0 @F2@ FAM\n1 HUSB @Q@\n1 CHIL @B@\n";

// @X@ is one hop from both anchors. In the first call it goes to @A@, whose score of 0.9 beats
// 0.5. In the second call the scores tie, so it goes to @B@, which comes first in the anchor list.
// Anchors come out first, in the order they were given.
TEST_F(RetrieveTest, AHitAtOneHopFromTwoAnchorsGoesToTheStrongerOrTheEarlier) {
  const KinGraph graph = graph_of(kFamily);
  EXPECT_EQ(described(graph, expand_from_anchors(graph, {anchor(graph, "@B@", 0.5), anchor(graph, "@A@", 0.9)}, 1)),
            (std::vector<std::string>{"@B@ anchor 0 []", "@A@ anchor 0 []", "@X@ via @A@ 1 [parent]",
                                      "@Q@ via @B@ 1 [child]"}));
  EXPECT_EQ(described(graph, expand_from_anchors(graph, {anchor(graph, "@B@", 0.5), anchor(graph, "@A@", 0.5)}, 1)),
            (std::vector<std::string>{"@B@ anchor 0 []", "@A@ anchor 0 []", "@X@ via @B@ 1 [parent]",
                                      "@Q@ via @B@ 1 [child]"}));
}

// In the first call, @Q@ is one hop from the weak anchor @B@ and two hops from @A@. Hop distance
// decides, so @Q@ goes to @B@. In the second call, @B@ is not an anchor, and @A@'s walk reaches
// @Q@ at hop 2 along spouse then child.
TEST_F(RetrieveTest, ANearerWeakerAnchorWinsAndWalksPassThroughAnchors) {
  const KinGraph graph = graph_of(kFamily);
  // From A, Q is two hops away through the anchor B; from B it is one.
  EXPECT_EQ(described(graph, expand_from_anchors(graph, {anchor(graph, "@A@", 0.9), anchor(graph, "@B@", 0.3)}, 3)),
            (std::vector<std::string>{"@A@ anchor 0 []", "@B@ anchor 0 []", "@X@ via @A@ 1 [parent]",
                                      "@Q@ via @B@ 1 [child]"}));
  EXPECT_EQ(described(graph, expand_from_anchors(graph, {anchor(graph, "@A@", 0.9)}, 3)),
            (std::vector<std::string>{"@A@ anchor 0 []", "@B@ via @A@ 1 [spouse]", "@X@ via @A@ 1 [parent]",
                                      "@Q@ via @A@ 2 [spouse,child]"}));
}

TEST_F(RetrieveTest, SamePlaceHitsNeverDisplaceKinAndYieldToAStrongerAnchor) {
  // A and S are siblings, B is the father of K and C; all but C were born in
  // Roma, and T is kin to nobody.
  const KinGraph graph = graph_of(
      person("@A@", "A /A/", "", "Roma") + person("@B@", "B /B/", "", "Roma") + person("@S@", "S /S/", "", "Roma") +
      person("@K@", "K /K/", "", "Roma") + person("@C@", "C /C/", "", "Bari") + person("@T@", "T /T/", "", "Roma") +
      "0 @F1@ FAM\n1 CHIL @A@\n1 CHIL @S@\n" + "0 @F2@ FAM\n1 HUSB @B@\n1 CHIL @K@\n1 CHIL @C@\n");
  // S keeps its kin hit; B's kin walk takes K over from A's weaker
  // same-place hit, and B's same-place hop takes T.
  EXPECT_EQ(described(graph,
                      expand_from_anchors(
                          graph, {anchor(graph, "@A@", 0.5), anchor(graph, "@B@", 0.9), anchor(graph, "@C@", 0.4)}, 1)),
            (std::vector<std::string>{"@A@ anchor 0 []", "@S@ via @A@ 1 [sibling]", "@B@ anchor 0 []",
                                      "@K@ via @B@ 1 [parent]", "@T@ via @B@ 1 [same_place]", "@C@ anchor 0 []"}));
  // A kin hit at the same hop from a weaker anchor leaves a same-place hit
  // that carries more.
  EXPECT_EQ(described(graph, expand_from_anchors(graph, {anchor(graph, "@A@", 0.5), anchor(graph, "@C@", 0.3)}, 1)),
            (std::vector<std::string>{"@A@ anchor 0 []", "@S@ via @A@ 1 [sibling]", "@B@ via @A@ 1 [same_place]",
                                      "@K@ via @A@ 1 [same_place]", "@T@ via @A@ 1 [same_place]", "@C@ anchor 0 []"}));
  // A same-place hit never replaces a kin hit, however strong its anchor.
  EXPECT_EQ(described(graph, expand_from_anchors(graph, {anchor(graph, "@C@", 0.3), anchor(graph, "@A@", 0.9)}, 1)),
            (std::vector<std::string>{"@C@ anchor 0 []", "@B@ via @C@ 1 [child]", "@K@ via @C@ 1 [sibling]",
                                      "@A@ anchor 0 []", "@S@ via @A@ 1 [sibling]", "@T@ via @A@ 1 [same_place]"}));
}

// A hop count of -5 acts as zero and keeps only the anchors. A count of 99 gives the same output
// as 3.
TEST_F(RetrieveTest, HopsAreClampedAndZeroKeepsOnlyTheAnchors) {
  const KinGraph graph = graph_of(kFamily + person("@R@", "R /R/", "", "Roma") + person("@R2@", "R /R/", "", "Roma"));
  const std::vector<ScoredAnchor> anchors = {anchor(graph, "@X@", 1.0), anchor(graph, "@R@", 1.0)};
  EXPECT_EQ(described(graph, expand_from_anchors(graph, anchors, -5)),
            (std::vector<std::string>{"@X@ anchor 0 []", "@R@ anchor 0 []"}));
  EXPECT_EQ(described(graph, expand_from_anchors(graph, anchors, 99)),
            described(graph, expand_from_anchors(graph, anchors, 3)));
  // @R2@ is kin to nobody. It is reached from @R@ only through the shared place Roma, at hop 1,
  // and comes last.
  EXPECT_EQ(described(graph, expand_from_anchors(graph, anchors, 3)).back(), "@R2@ via @R@ 1 [same_place]");
}

// The hit fields are node index, hop distance, edge path, anchor index, anchor score and whether
// the hit is an anchor. @C@ and @D@ tie on score, and the lower hop puts @C@ first. @A@ and @B@
// tie on both score and hop, so xref order puts @A@ before @B@, even though @B@ is listed first.
TEST_F(RetrieveTest, RankingOrdersByScoreThenHopThenXrefAndKeepsAtLeastOne) {
  const KinGraph graph = graph_of(person("@A@", "A") + person("@B@", "B") + person("@C@", "C") + person("@D@", "D"));
  // Gives the anchor @C@ a score equal to @D@'s ranked score, producing the tie that the hop
  // tiebreak must settle.
  const double tied = std::pow(HOP_DECAY, 2) + KIN_BONUS;
  const std::vector<ExpandedHit> hits = {
      {3, 2, {EdgeType::kParent, EdgeType::kSibling}, 1, 1.0, false},  // @D@: 0.3525 at hop 2
      {2, 0, {}, 2, tied, true},                                       // @C@: the same score at hop 0
      {1, 1, {EdgeType::kSamePlace}, 0, 0.85, false},                  // @B@: 0.85 x 0.55 x 0.35
      {0, 1, {EdgeType::kSamePlace}, 0, 0.85, false},                  // @A@: the same
  };
  std::vector<std::string> order;
  for (const RankedHit& r : rank_hits(graph, hits)) {
    order.push_back(graph.node(r.hit.node).xref + " " + json::format_float(round_decimal(r.score, 4)));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"@C@ 0.3525", "@D@ 0.3525", "@A@ 0.1636", "@B@ 0.1636"}));
  // A limit of zero or a negative limit still keeps one hit. Only an empty hit list gives an empty
  // result.
  EXPECT_EQ(rank_hits(graph, hits, 0).size(), 1u);
  EXPECT_EQ(rank_hits(graph, hits, -1).size(), 1u);
  EXPECT_TRUE(rank_hits(graph, {}, 5).empty());
}

// The cases cover these rules: the people, hints and subjects lists and top-level fields are all
// read. A full name yields its last word, lowercased, such as "stefano". A year written as a
// string is parsed, a fractional year is truncated from 1870.9 to 1870, and "19a0" is dropped.
// Non-object entries, all-empty fields and raw_ lists yield no query.
TEST(QueryFromHints, TakesTheFirstPersonOfTheFirstFormThatHasOne) {
  struct Case {
    const char* hints;
    const char* query;  // surname, year, place as JSON; "none" for no query
  };
  const Case cases[] = {
      {R"({})", "none"},
      {R"({"people": [], "hints": []})", "none"},
      {R"({"people": [{"surname": "Rossi", "birth_year": 1850, "place": "Padula"}]})", R"(["Rossi",1850,"Padula"])"},
      {R"({"people": [], "hints": [{"family_name": "Verdi", "year": "1901", "comune": "Bari"}]})",
       R"(["Verdi",1901,"Bari"])"},
      {R"({"subjects": [{"full_name": "Anna Di Stefano", "birth_place": "Lecce"}, {"surname": "X"}]})",
       R"(["stefano",null,"Lecce"])"},
      {R"({"surname": "Neri", "year": 1870.9})", R"(["Neri",1870,null])"},
      {R"({"people": [{"name": "Unknown", "birth_year": "19a0"}]})", R"(["unknown",null,null])"},
      {R"({"people": ["not a map"]})", "none"},
      {R"({"people": [{"surname": "", "birth_year": 0, "place": ""}]})", "none"},
      {R"({"raw_places": ["Padula"], "raw_years": [1850]})", "none"},
  };
  for (const Case& c : cases) {
    const auto query = query_from_hints(json::parse(c.hints));
    // Renders the query as [surname, year, place], with null for each absent field, so one string
    // compares all three fields.
    const std::string got = query
                                ? json::compact_raw(Json::array({query->surname ? Json(*query->surname) : Json(),
                                                                 query->birth_year ? Json(*query->birth_year) : Json(),
                                                                 query->place ? Json(*query->place) : Json()}))
                                : "none";
    EXPECT_EQ(got, c.query) << c.hints;
    if (query) {
      // A query built from hints never names a specific person.
      EXPECT_FALSE(query->person_xref);
    }
  }
}

// Three runs under a fixed clock share one timestamp. The second and third reports get the
// suffixes _2 and _3 instead of overwriting the first.
TEST(RunRetrieve, TwoRunsInOneSecondKeepBothReports) {
  testing::TempVault vault;
  vault.create_project("p");
  const clock::FixedClock clock(1767225600);  // 2026-01-01T00:00:00Z
  const Vault handle(vault.root(), fs::Env::posix(), clock);
  const Project project = handle.project("p");
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i)
    paths.push_back(run_retrieve(project, {.query = {.surname = "Rossi"}})["path"].get<std::string>());
  const std::string dir = (vault.project("p") / "inbox/kg/").string();
  EXPECT_EQ(paths,
            (std::vector<std::string>{dir + "retrieve_20260101T000000Z.json", dir + "retrieve_20260101T000000Z_2.json",
                                      dir + "retrieve_20260101T000000Z_3.json"}));
  // The file holds a report_id that matches its own name. The "path" key appears only in the value
  // that run_retrieve returns, not in the saved file.
  const Json second = json::parse(testing::read_file(paths[1]));
  EXPECT_EQ(second["report_id"], "retrieve_20260101T000000Z_2");
  EXPECT_FALSE(second.contains("path"));
}

}  // namespace
}  // namespace mirn::kg
