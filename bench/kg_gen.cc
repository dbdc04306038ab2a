// The tree graph's steps timed in this process, on a tree parsed once.
//
//   kg_gen time TREE.ged [ROUNDS]   (default 9 rounds)
//
// Prints the medians of the graph build (from the tree's text already read,
// as `kg retrieve` builds it: its lines are read in the same pass; and from
// an already parsed tree), the anchor scoring of the query
// Rossi / 1850 / Padula, and the three-hop expansion with its ranking from
// those anchors; then the number of persons reached and the anchors' xrefs,
// for the networkx standard to start from the same persons.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/fs.h"
#include "kg/retrieve.h"
#include "median.h"
#include "truth/gedcom.h"

namespace {

using mirn::kg::AnchorQuery;
using mirn::kg::build_graph_from_doc;
using mirn::kg::build_graph_from_text;
using mirn::kg::ExpandedHit;
using mirn::kg::KinGraph;
using mirn::kg::ScoredAnchor;

int time_steps(const std::string& tree, int rounds) {
  const std::string text = mirn::truth::read_gedcom_text(mirn::fs::Env::posix(), tree);
  const mirn::truth::GedcomDocument doc = mirn::truth::parse_gedcom(text);
  const AnchorQuery query{.surname = "Rossi", .birth_year = 1850, .place = "Padula"};

  std::size_t nodes = 0;
  const double build_ms = mirn::bench::median_ms(rounds, [&] { nodes = build_graph_from_text(text).size(); });
  const double doc_ms = mirn::bench::median_ms(rounds, [&] { nodes = build_graph_from_doc(doc).size(); });
  const KinGraph graph = build_graph_from_text(text);
  std::vector<ScoredAnchor> anchors;
  const double anchor_ms = mirn::bench::median_ms(rounds, [&] { anchors = find_anchors(graph, query); });
  std::size_t reached = 0;
  std::size_t ranked = 0;
  const double expand_ms = mirn::bench::median_ms(rounds, [&] {
    const std::vector<ExpandedHit> hits = expand_from_anchors(graph, anchors, 3);
    reached = hits.size();
    ranked = rank_hits(graph, hits).size();
  });

  std::printf("nodes %zu\n", nodes);
  std::printf("build_ms %.3f\n", build_ms);
  std::printf("build_doc_ms %.3f\n", doc_ms);
  std::printf("anchors_ms %.3f\n", anchor_ms);
  std::printf("expand_rank_ms %.3f\n", expand_ms);
  const std::vector<ExpandedHit> hits = expand_from_anchors(graph, anchors, 3);
  std::printf("rank_ms %.3f\n", mirn::bench::median_ms(rounds, [&] { ranked = rank_hits(graph, hits).size(); }));
  std::printf("reached %zu\n", reached);
  std::printf("ranked %zu\n", ranked);
  std::printf("anchors");
  for (const ScoredAnchor& a : anchors) std::printf(" %s", graph.node(a.node).xref.c_str());
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "time") {
    return time_steps(argv[2], argc > 3 ? std::atoi(argv[3]) : 9);
  }
  std::fprintf(stderr, "usage: kg_gen time TREE.ged [ROUNDS]\n");
  return 2;
}
