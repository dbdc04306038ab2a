// The external suite of public GEDCOM files as project trees. The kin
// distances of every retrieval are checked against networkx's shortest
// paths over the links that a reader of its own takes from the FAM records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "common/testing/harness.h"
#include "kg/retrieve.h"
#include "truth/gedcom.h"

namespace mirn::kg {
namespace {

namespace stdfs = std::filesystem;
using testing::RunResult;
using testing::TempVault;

// For each file named on the command line: the number of individuals with
// an xref and, for each of them, the lengths of the shortest paths (cut off
// at 3) over spouse, parent-child and sibling links.
const char* const kNetworkx = R"py(
import json, sys
import networkx as nx

def records(path):
    with open(path, encoding="utf-8", newline=None) as f:
        lines = f.read().splitlines()
    current = None
    for line in lines:
        parts = line.strip().split(None, 2)
        if not parts:
            continue
        if parts[0] == "0":
            if current:
                yield current
            xref = parts[1] if len(parts) > 1 and parts[1].startswith("@") else None
            rest = parts[2] if xref and len(parts) > 2 else (parts[1] if not xref and len(parts) > 1 else "")
            current = {"xref": xref, "tag": rest.split(" ")[0], "subs": []}
        elif parts[0] == "1" and current is not None and len(parts) > 1:
            current["subs"].append((parts[1], parts[2].strip() if len(parts) > 2 else ""))
    if current:
        yield current

out = {}
for path in sys.argv[1:]:
    recs = list(records(path))
    people = {r["xref"] for r in recs if r["tag"] == "INDI" and r["xref"]}
    g = nx.Graph()
    g.add_nodes_from(people)
    for r in recs:
        if r["tag"] != "FAM":
            continue
        first = lambda tag: next((v for t, v in r["subs"] if t == tag), None)
        h, w = first("HUSB"), first("WIFE")
        kids = [v for t, v in r["subs"] if t == "CHIL" and v and v in people]
        parents = [p for p in (h, w) if p and p in people]
        if len(parents) == 2 and parents[0] != parents[1]:
            g.add_edge(*parents)
        for p in parents:
            for c in kids:
                if p != c:
                    g.add_edge(p, c)
        for i, a in enumerate(kids):
            for b in kids[i + 1:]:
                if a != b:
                    g.add_edge(a, b)
    lengths = {p: nx.single_source_shortest_path_length(g, p, cutoff=3) for p in people}
    out[path] = {"individuals": len(people), "lengths": lengths}
json.dump(out, sys.stdout)
)py";

// Runs the embedded script with python3 and the given files, allowing 300 seconds. The JSON is
// keyed by each path's string exactly as passed, which is why lookups below use file.string().
Json networkx_lengths(const std::vector<stdfs::path>& files) {
  process::Options o;
  o.argv = {"/usr/bin/python3", "-c", kNetworkx};
  for (const stdfs::path& file : files) o.argv.push_back(file.string());
  o.timeout_seconds = 300;
  const process::Result r = process::run(o);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return json::parse(r.out);
}

// The kin hits of a retrieval from one person (hop distances by xref), after
// checking that every same-place hit shares the anchor's place key.
std::map<std::string, int> kin_hits(const KinGraph& graph, KinGraph::Index person) {
  // Queries by the node's own xref, expands 3 hops and ranks with a top of 1<<30, so no hit is
  // cut. The anchor itself comes back at hop 0, just as the script's shortest-path lengths include
  // the source at 0.
  const AnchorQuery query{.person_xref = graph.node(person).xref};
  const auto ranked = rank_hits(graph, expand_from_anchors(graph, find_anchors(graph, query), 3), 1 << 30);
  std::map<std::string, int> kin;
  for (const RankedHit& r : ranked) {
    const PersonNode& node = graph.node(r.hit.node);
    // Same-place hits are not kin, so they are only checked for a matching place key and left out
    // of the map.
    if (r.hit.place_only()) {
      EXPECT_EQ(node.place_key, graph.node(person).place_key) << node.xref;
    } else {
      kin[node.xref] = r.hit.hop_distance;
    }
  }
  return kin;
}

TEST(KgSuite, KinDistancesEqualNetworkxOnEveryTreeThatLoads) {
  const std::vector<stdfs::path> files = testing::gedcom_suite_files();
  ASSERT_GE(files.size(), 16u) << "external suite missing";
  TempVault vault;
  std::vector<stdfs::path> loaded;
  std::vector<stdfs::path> refused;
  // Each suite file is imported into its own project t<i>, and import's own success or failure
  // sorts it into loaded or refused.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string id = "t" + std::to_string(i);
    vault.create_project(id);
    const RunResult r = vault.run({"truth", "import", "--project", id, files[i].string()});
    (r.status == 0 ? loaded : refused).push_back(files[i]);
  }
  // The test needs both outcomes to cover both halves below.
  ASSERT_GE(loaded.size(), 5u);
  ASSERT_GE(refused.size(), 2u);

  const Json expected = networkx_lengths(loaded);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const stdfs::path& file = files[i];
    const std::string id = "t" + std::to_string(i);
    if (std::find(loaded.begin(), loaded.end(), file) == loaded.end()) continue;
    SCOPED_TRACE(file.filename().string());
    const KinGraph graph = load_kin_graph(fs::Env::posix(), vault.project(id) / "gedcom/truth.ged");
    const Json& want = expected[file.string()];
    // The graph must hold exactly as many nodes as the script counts INDI records with an xref.
    ASSERT_EQ(graph.size(), want["individuals"].get<std::size_t>());
    std::size_t far = 0;
    for (KinGraph::Index p = 0; p < graph.size(); ++p) {
      const std::string& xref = graph.node(p).xref;
      const auto got = kin_hits(graph, p);
      const auto lengths = want["lengths"][xref].get<std::map<std::string, int>>();
      // Map equality requires the same kin set and the same distance for each, up to 3 hops.
      ASSERT_EQ(got, lengths) << xref;
      // far counts kin found at exactly three hops. The willis.ged check expects more of these
      // than there are people, which shows the expansion really reaches depth 3.
      far += std::count_if(got.begin(), got.end(), [](const auto& hit) { return hit.second == 3; });
    }
    if (file.filename() == "willis.ged") {
      EXPECT_EQ(graph.size(), 761u);
      EXPECT_GT(far, 761u);
    }

    // The command gives what the operations give, for the first and last person.
    for (const KinGraph::Index p : {KinGraph::Index{0}, static_cast<KinGraph::Index>(graph.size() - 1)}) {
      // With an empty graph the loop stops before node 0 is read.
      if (graph.size() == 0) break;
      const RunResult r = vault.run({"kg", "retrieve", "--project", id, "--person", graph.node(p).xref, "--hops", "3",
                                     "--top", "100000", "--no-write", "--json"});
      ASSERT_EQ(r.status, 0) << r.err;
      const Json report = json::parse(r.out.substr(r.out.find('\n') + 1));
      std::map<std::string, int> kin;
      for (const Json& item : report["results"]) {
        // An item whose edge types are exactly ["same_place"] matches a place-only hit, so it is
        // dropped as in kin_hits.
        if (item["edge_types"] != Json::array({"same_place"})) kin[item["xref"]] = item["hop_distance"];
      }
      EXPECT_EQ(kin, kin_hits(graph, p));
    }
  }

  // A file that import refuses, written straight to the tree: the reader's
  // message, and nothing written.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::find(refused.begin(), refused.end(), files[i]) == refused.end()) continue;
    SCOPED_TRACE(files[i].filename().string());
    const std::string id = "t" + std::to_string(i);
    const stdfs::path tree = vault.project(id) / "gedcom/truth.ged";
    // The refused file bypasses import by being copied over the tree. retrieve must then fail with
    // the same message truth::load_gedcom gives, create no inbox/kg folder and leave the file byte
    // for byte as copied.
    stdfs::copy_file(files[i], tree, stdfs::copy_options::overwrite_existing);
    const std::string message = testing::failure_of([&] { truth::load_gedcom(fs::Env::posix(), tree); });
    const RunResult r = vault.run({"kg", "retrieve", "--project", id, "--person", "@I1@"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + message + "\n");
    EXPECT_FALSE(stdfs::exists(vault.project(id) / "inbox/kg"));
    EXPECT_EQ(testing::read_file(tree), testing::read_file(files[i]));
  }
}

}  // namespace
}  // namespace mirn::kg
