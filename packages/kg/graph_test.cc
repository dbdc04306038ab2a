/*
 * Tests the kin graph against hand-written trees and a reference model. The pairwise reference
 * stores every same-place pair explicitly and must yield the same neighbour lists as the grouped
 * storage. Other tests pin down the kin pairs from each side, node fields, duplicate xrefs,
 * agreement between the text and document readers, and loading from disk. Each test runs with an
 * empty comuni cache folder set in the environment.
 */
#include "kg/graph.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "common/testing/harness.h"
#include "common/text.h"
#include "kg/graph_testing.h"
#include "truth/gedcom.h"

namespace mirn::kg {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// The synthetic comuni list only: an empty cache folder.
class GraphTest : public ::testing::Test {
 protected:
  // Declared before comuni so the folder exists when the variable is set and is removed only after
  // the variable is restored.
  TempDir cache;
  ScopedEnv comuni{"MIRN_COMUNI_CACHE", cache.path().string()};
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Turns neighbour indices into xrefs and type names so expectations read as in the tree.
Pairs named(const KinGraph& graph, const std::vector<Neighbor>& list) {
  Pairs out;
  for (const Neighbor& n : list) out.emplace_back(graph.node(n.node).xref, std::string(edge_type_name(n.type)));
  return out;
}

// The construction as first described: every same-place pair stored from
// both sides after the families, in a list per xref.
std::map<std::string, Pairs> pairwise_lists(const KinGraph& graph, const truth::GedcomDocument& doc) {
  // Keyed by xref; a node with no pair has no entry and is expected to have an empty list.
  std::map<std::string, Pairs> lists;
  const auto is_node = [&](const std::string& x) { return graph.find(x).has_value(); };
  // Mirrors add_edge: self-pairs and non-node xrefs are ignored, parent and child reverse, and
  // each side is deduplicated by xref and type.
  const auto add = [&](const std::string& a, const std::string& b, const std::string& type) {
    if (a == b || !is_node(a) || !is_node(b)) return;
    const std::string back = type == "parent" ? "child" : type == "child" ? "parent" : type;
    auto& la = lists[a];
    if (std::find(la.begin(), la.end(), std::pair(b, type)) == la.end()) la.emplace_back(b, type);
    auto& lb = lists[b];
    if (std::find(lb.begin(), lb.end(), std::pair(a, back)) == lb.end()) lb.emplace_back(a, back);
  };
  for (const truth::GedcomLine& fam : doc.records()) {
    if (fam.tag() != "FAM") continue;
    const auto* h = fam.child("HUSB");
    const auto* w = fam.child("WIFE");
    std::vector<std::string> children;
    for (const auto& line : fam.children) {
      if (line.tag() == "CHIL" && !line.value().empty()) children.emplace_back(line.value());
    }
    // Family pairs come first, in the order finish() adds them, so each list starts with its kin
    // pairs.
    if (h && w) add(std::string(h->value()), std::string(w->value()), "spouse");
    for (const auto* parent : {h, w}) {
      if (!parent) continue;
      for (const auto& c : children) add(std::string(parent->value()), c, "parent");
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      for (std::size_t j = i + 1; j < children.size(); ++j) add(children[i], children[j], "sibling");
    }
  }
  // Groups by place_key in order of first appearance with members in node order, then adds every
  // pair within a group: the quadratic construction the graph avoids.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const PersonNode& node : graph.nodes()) {
    if (node.place_key.empty()) continue;
    auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == node.place_key; });
    if (at == groups.end()) at = groups.insert(groups.end(), {node.place_key, {}});
    at->second.push_back(node.xref);
  }
  for (const auto& [key, members] : groups) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      for (std::size_t j = i + 1; j < members.size(); ++j) add(members[i], members[j], "same_place");
    }
  }
  return lists;
}

TEST_F(GraphTest, NeighbourListsEqualThoseOfEverySamePlacePair) {
  const std::string lecce = "Lecce, Puglia";
  const std::vector<std::string> trees = {
      // Spouses born in one place, their children in it too.
      person("@I1@", "Marco /Rossi/", "1850", lecce) + person("@I2@", "Anna /Bianchi/", "1852", lecce) +
          person("@I3@", "Luigi /Rossi/", "1880", lecce) + person("@I4@", "Rosa /Rossi/", "1882", "Bari") +
          person("@I5@", "Ugo /Neri/", "", lecce) + "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n1 CHIL @I4@\n",
      // One-spouse family, an absent person, a child listed twice, two groups.
      person("@A@", "Eva /Conti/", "", "Padula") + person("@B@", "Pia /Conti/", "", "Lecce") +
          person("@C@", "Ada /Conti/", "", "Padula, Salerno") + person("@D@", "Ida /Conti/", "", "Lecce") +
          "0 @F1@ FAM\n1 WIFE @A@\n1 CHIL @B@\n1 CHIL @X@\n1 CHIL @B@\n1 CHIL @C@\n"
          "0 @F2@ FAM\n1 HUSB @D@\n1 WIFE @Z@\n1 CHIL @C@\n",
      // No families, only places; a place of commas only gives no key.
      person("@P1@", "A /B/", "", "Roma") + person("@P2@", "C /D/", "", ",, ,") + person("@P3@", "E /F/", "", "Roma") +
          person("@P4@", "G /H/", "", "Roma, Lazio"),
  };
  for (const std::string& tree : trees) {
    const truth::GedcomDocument doc = truth::parse_gedcom(tree);
    const KinGraph graph = build_graph_from_doc(doc);
    const auto expected = pairwise_lists(graph, doc);
    for (const PersonNode& node : graph.nodes()) {
      const auto at = expected.find(node.xref);
      // For every node the grouped neighbours must equal the pairwise list exactly, order
      // included.
      EXPECT_EQ(named(graph, graph.neighbors(node.xref)), at == expected.end() ? Pairs{} : at->second) << node.xref;
    }
  }
}

TEST_F(GraphTest, KinPairsReadFromEachSide) {
  const KinGraph graph =
      graph_of(person("@F@", "Padre /Rossi/") + person("@M@", "Madre /Verdi/") + person("@C@", "Figlio /Rossi/") +
               person("@W@", "Sola /Neri/") + person("@K@", "Kid /Neri/") + person("@L@", "Lad /Neri/") +
               "0 @F1@ FAM\n1 HUSB @F@\n1 WIFE @M@\n1 CHIL @C@\n1 CHIL @C@\n"
               "0 @F2@ FAM\n1 WIFE @W@\n1 CHIL @K@\n1 CHIL @L@\n");
  // An entry's type is the list owner's role: @C@ sees its parents as child pairs, and @C@ listed
  // twice still gives one pair each way.
  EXPECT_EQ(named(graph, graph.neighbors("@C@")), (Pairs{{"@F@", "child"}, {"@M@", "child"}}));
  // Spouse comes before parent because finish() adds the spouse edge first.
  EXPECT_EQ(named(graph, graph.neighbors("@F@")), (Pairs{{"@M@", "spouse"}, {"@C@", "parent"}}));
  // No husband: parent pairs from the wife and a sibling pair, no spouse.
  EXPECT_EQ(named(graph, graph.neighbors("@W@")), (Pairs{{"@K@", "parent"}, {"@L@", "parent"}}));
  EXPECT_EQ(named(graph, graph.neighbors("@K@")), (Pairs{{"@W@", "child"}, {"@L@", "sibling"}}));
  // An unknown xref gives an empty list, not a failure.
  EXPECT_TRUE(graph.neighbors("@nobody@").empty());
}

TEST_F(GraphTest, SiblingsBornInOneComuneShareTwoPairs) {
  const KinGraph graph = graph_of(person("@A@", "A /Rossi/", "", "Padula") + person("@B@", "B /Rossi/", "", "Padula") +
                                  "0 @F1@ FAM\n1 CHIL @A@\n1 CHIL @B@\n");
  // A family without parents still links its children; the pair appears under both types, and
  // kin_only keeps only the sibling.
  EXPECT_EQ(named(graph, graph.neighbors("@A@")), (Pairs{{"@B@", "sibling"}, {"@B@", "same_place"}}));
  EXPECT_EQ(named(graph, graph.neighbors("@A@", true)), (Pairs{{"@B@", "sibling"}}));
}

TEST_F(GraphTest, NodeFieldsFromTheIndividualRecord) {
  struct Case {
    std::string name, date, place;
    std::string surname;
    Json year;
    std::string key;
  };
  // Traces: "1850-1851" takes the first year, "19010" has no whole-word year, "BEF 2100 AND 2099"
  // skips 2100 for 2099, "1901a 1902" skips 1901 because a letter follows it, "//Bartolo/" passes
  // over the empty pair, and ",,," gives no key.
  const Case cases[] = {
      {"Marco /Rossi/", "12 MAR 1901", "Milano, Lombardia, Italia", "rossi", 1901, "belfiore:f205"},
      {"Giuseppe Verdi", "ABT 1795", "Lecce, Puglia", "verdi", nullptr, "lecce"},
      {"Anna /Di Stefano/", "1850-1851", "  San Marco in Lamis , Foggia ", "stefano", 1850, "san marco in lamis"},
      {"Figlia /di/", "19010", ",,,", "", nullptr, ""},
      {"Nicolò //Bartolo/", "BEF 2100 AND 2099", "", "bartolo", 2099, ""},
      {"", "1901a 1902", "Città di Castello", "", 1902, "belfiore:c745"},
  };
  std::string tree;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    tree += person("@I" + std::to_string(i) + "@", cases[i].name, cases[i].date, cases[i].place);
  }
  const KinGraph graph = graph_of(tree);
  ASSERT_EQ(graph.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Json dict = node_to_dict(graph.node(static_cast<KinGraph::Index>(i)));
    SCOPED_TRACE(cases[i].name);
    // The dict's key order is checked as well as its values.
    EXPECT_EQ(testing::keys_of(dict),
              (std::vector<std::string>{"xref", "name", "surname_norm", "birth_year", "birth_plac", "place_key"}));
    EXPECT_EQ(dict["surname_norm"], cases[i].surname);
    EXPECT_EQ(dict["birth_year"], cases[i].year);
    // birth_plac is the place trimmed, not normalised.
    EXPECT_EQ(dict["birth_plac"], text::strip(cases[i].place));
    EXPECT_EQ(dict["place_key"], cases[i].key);
  }
}

TEST_F(GraphTest, RecordsWithoutXrefAreSkippedAndALaterDuplicateTakesTheEarlierPlace) {
  // The INDI without an xref is skipped; the second @A@ keeps the first one's index 0 but brings
  // its own fields, and its place key comes from its own place because keys are assigned after
  // duplicates are merged.
  const KinGraph graph = graph_of("0 INDI\n1 NAME No /Xref/\n" + person("@A@", "First /One/") +
                                  person("@B@", "Bee /Two/") + person("@A@", "Second /One/", "1900", "Roma"));
  ASSERT_EQ(graph.size(), 2u);
  EXPECT_EQ(graph.node(0).xref, "@A@");
  EXPECT_EQ(graph.node(0).name, "Second /One/");
  EXPECT_EQ(graph.node(0).place_key, "belfiore:h501");
  EXPECT_EQ(*graph.find("@A@"), 0u);
}

// Dumps every node field, including name_norm and sex that node_to_dict leaves out, plus each
// neighbour list, so two graphs compare line by line.
std::vector<std::string> described(const KinGraph& graph) {
  std::vector<std::string> out;
  for (const PersonNode& node : graph.nodes()) {
    out.push_back(json::compact_raw(node_to_dict(node)) + " " + node.name_norm + " " + node.sex);
    for (const auto& [xref, type] : named(graph, graph.neighbors(node.xref))) out.push_back("  " + xref + " " + type);
  }
  return out;
}

// The command reads a tree's text in one pass without building its lines;
// it must find what the line tree gives, however the levels run.
TEST_F(GraphTest, TheTextReaderBuildsTheGraphOfTheLineTree) {
  // The hand-made text mixes a family before its persons, a WIFE nested under HUSB, repeated HUSB,
  // WIFE, NAME, BIRT and SEX lines, an empty CHIL, a record without an xref, a duplicate xref and
  // a trailer.
  std::vector<std::string> texts = {
      "0 @F1@ FAM\n1 CHIL @B@\n1 HUSB @A@\n2 WIFE @C@\n1 WIFE @C@\n1 HUSB @B@\n1 CHIL\n"
      "0 @A@ INDI\n2 NAME Deep /Name/\n1 NAME Later /Name/\n1 BIRT\n3 PLAC Bari\n2 DATE 1901\n2 PLAC Roma\n"
      "1 BIRT\n2 DATE 1950\n1 SEX M\n1 SEX F\n"
      "0 @B@ INDI\n1 BIRT\n1 NAME B /B/ \n1 BIRT\n2 PLAC Roma\n"
      "0 @C@ INDI\n1 NAME C\n0 INDI\n1 NAME Nobody\n0 @A@ INDI\n1 NAME Again /A/\n0 TRLR\n",
      "",
  };
  for (const std::filesystem::path& file : testing::gedcom_suite_files()) {
    std::string bytes = testing::read_file(file);
    // Only suite files that are valid UTF-8 are compared.
    if (text::is_valid_utf8(bytes)) texts.push_back(std::move(bytes));
  }
  std::size_t compared = 0;
  for (const std::string& text : texts) {
    std::string doc_failure;
    std::vector<std::string> from_doc;
    try {
      from_doc = described(build_graph_from_doc(truth::parse_gedcom(text)));
    } catch (const Error& e) {
      doc_failure = e.what();
    }
    const std::string text_failure = testing::failure_of([&] { build_graph_from_text(text); });
    // Where the document reader fails, the text reader must fail with the same message and nothing
    // else is compared.
    if (!doc_failure.empty()) {
      EXPECT_EQ(text_failure, doc_failure);
      continue;
    }
    EXPECT_EQ(described(build_graph_from_text(text)), from_doc) << text.substr(0, 200);
    ++compared;
  }
  // Ensures the suite files were read and parsed, not just the two hand-made texts.
  EXPECT_GE(compared, 8u);
}

TEST_F(GraphTest, LoadingAMissingTreeGivesAnEmptyGraphAndABrokenOneFails) {
  TempDir dir;
  // A missing file and a directory are both not regular files, so each gives an empty graph.
  EXPECT_EQ(load_kin_graph(fs::Env::posix(), dir.path() / "missing.ged").size(), 0u);
  EXPECT_EQ(load_kin_graph(fs::Env::posix(), dir.path()).size(), 0u);
  // A line without a level fails parsing, and the reader's message comes through unchanged.
  const auto broken = dir.write("broken.ged", "0 HEAD\nnot a line\n");
  EXPECT_EQ(testing::failure_of([&] { load_kin_graph(fs::Env::posix(), broken); }),
            "invalid GEDCOM line: 'not a line'");
}

}  // namespace
}  // namespace mirn::kg
