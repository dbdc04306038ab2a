// The `kg` family as a user runs it, in a temporary vault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/testing/harness.h"
#include "common/text.h"
#include "kg/graph_testing.h"

namespace mirn::kg {
namespace {

namespace stdfs = std::filesystem;
using testing::keys_of;
using testing::read_file;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::TempVault;

// I1 and I2 are spouses, I3 their son, married to I4; I5 is their son and
// I6 his; I7 was born in I1's comune and is kin to nobody.
const std::string kTree =
    "0 HEAD\n1 CHAR UTF-8\n" + person("@I1@", "Marco /Rossi/", "1850", "Padula, Salerno") +
    person("@I2@", "Anna /Bianchi/", "1852", "Salerno") + person("@I3@", "Luigi /Rossi/", "1880", "Padula") +
    person("@I4@", "Maria /Verdi/", "1882", "Napoli") + person("@I5@", "Pietro /Rossi/", "1910", "Napoli") +
    person("@I6@", "Carlo /Rossi/", "1940", "Roma") + person("@I7@", "Gino /Neri/", "1851", "Padula") +
    "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I2@\n1 CHIL @I3@\n"
    "0 @F2@ FAM\n1 HUSB @I3@\n1 WIFE @I4@\n1 CHIL @I5@\n"
    "0 @F3@ FAM\n1 HUSB @I5@\n1 CHIL @I6@\n0 TRLR\n";

// Each test gets a fresh comuni cache folder and a vault with project p, whose tree is imported
// from kTree through truth import. Every command run through run() carries MIRN_COMUNI_CACHE
// pointing at that cache folder.
class KgCli : public ::testing::Test {
 protected:
  KgCli() {
    options.env["MIRN_COMUNI_CACHE"] = cache.path().string();
    vault.create_project("p");
    const stdfs::path source = cache.write("tree.ged", kTree);
    const RunResult imported = vault.run({"truth", "import", "--project", "p", source.string()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    // The tree bytes right after import are the baseline that the destructor compares against. A
    // test that replaces the tree must refresh this value.
    tree_bytes = read_file(tree());
  }
  ~KgCli() override {
    // Neither command ever writes the tree.
    if (stdfs::exists(tree())) {
      EXPECT_EQ(read_file(tree()), tree_bytes);
    }
  }

  stdfs::path tree() const { return vault.project("p") / "gedcom/truth.ged"; }
  stdfs::path kg_dir() const { return vault.project("p") / "inbox/kg"; }
  // Returns the sorted file names under inbox/kg, or an empty list when the folder was never
  // created. This lets a test assert that nothing was written.
  std::vector<std::string> kg_files() const {
    std::vector<std::string> names;
    if (!stdfs::exists(kg_dir())) return names;
    for (const auto& entry : stdfs::directory_iterator(kg_dir())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Prepends "kg" so tests pass only the subcommand and its options.
  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"kg"});
    return vault.run(args, options);
  }
  // Always adds --no-write and --json. The first output line is the summary, and the JSON report
  // starts after the first newline.
  Json retrieve_json(std::vector<std::string> extra) const {
    std::vector<std::string> args = {"retrieve", "--project", "p", "--no-write", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out.substr(r.out.find('\n') + 1));
  }
  // Writes the packet file at p/inbox/evidence/<id>.json, where the provisional command looks for
  // it.
  void write_packet(const std::string& id, const std::string& body) const {
    vault.dir().write("p/inbox/evidence/" + id + ".json", body);
  }

  TempDir cache;
  TempVault vault;
  RunOptions options;
  std::string tree_bytes;
};

// Renders each result as "xref band score edge_path" with a compact edge path, keeping the
// report's rank order so a whole ranking compares in one expectation.
std::vector<std::string> scored(const Json& report) {
  std::vector<std::string> out;
  for (const Json& item : report["results"]) {
    out.push_back(item["xref"].get<std::string>() + " " + item["band"].get<std::string>() + " " +
                  json::format_float(item["score"].get<double>()) + " " + json::compact_raw(item["edge_path"]));
  }
  return out;
}

TEST_F(KgCli, RetrieveByPersonRanksKinByHopAndSamePlaceLast) {
  const RunResult r = run({"retrieve", "--project", "p", "--person", "@I1@", "--hops", "3", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> files = kg_files();
  ASSERT_EQ(files.size(), 1u);
  const std::string path = (kg_dir() / files[0]).string();
  // One anchor and seven results: all seven people in the tree, I7 included through the shared
  // place. The path is the single file the run wrote.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "kg retrieve anchors=1 results=7 truth=True merge=HUMAN_GATE_REQUIRED \u2192 " + path);
  const Json report = json::parse(r.out.substr(r.out.find('\n') + 1));
  // Keys are compared as an ordered list, so the report's field order is pinned as well as its
  // contents.
  EXPECT_EQ(keys_of(report), (std::vector<std::string>{"schema", "status", "merge", "project_id", "pattern", "doctrine",
                                                       "query", "truth_ged_present", "node_count", "anchor_count",
                                                       "results", "retrieved_at", "report_id", "path"}));
  // Scores fall with hop distance: 1.0 for the anchor, 0.6 at one hop, 0.3525 at two and 0.2164 at
  // three. I7, who is kin to nobody, comes last at 0.1636 through the same-place edge alone.
  // Results with equal scores appear here in xref order (I2 before I3, I4 before I5).
  EXPECT_EQ(scored(report), (std::vector<std::string>{
                                "@I1@ anchor 1.0 []",
                                "@I2@ neighbor 0.6 [\"spouse\"]",
                                "@I3@ neighbor 0.6 [\"parent\"]",
                                "@I4@ neighbor 0.3525 [\"parent\",\"spouse\"]",
                                "@I5@ neighbor 0.3525 [\"parent\",\"parent\"]",
                                "@I6@ neighbor 0.2164 [\"parent\",\"parent\",\"parent\"]",
                                "@I7@ neighbor 0.1636 [\"same_place\"]",
                            }));
  const Json& i3 = report["results"][2];
  EXPECT_EQ(keys_of(i3), (std::vector<std::string>{"xref", "band", "score", "hop_distance", "edge_path", "edge_types",
                                                   "via_anchor", "person"}));
  EXPECT_EQ(i3["via_anchor"], "@I1@");
  // surname_norm is the lowercased surname. The place key comes from the birth place "Padula".
  EXPECT_EQ(i3["person"], json::parse(R"({"xref": "@I3@", "name": "Luigi /Rossi/", "surname_norm": "rossi",
      "birth_year": 1880, "birth_plac": "Padula", "place_key": "belfiore:g226"})"));
  // Filters that were not given are echoed as null. top shows its default of 20.
  EXPECT_EQ(report["query"], json::parse(R"({"person": "@I1@", "surname": null, "birth_year": null, "place": null,
      "hops": 3, "top": 20})"));
  EXPECT_EQ(report["node_count"], 7);
  EXPECT_EQ(report["doctrine"], json::parse(R"({"provisional_not_pedigree": true, "no_embedding_neighbor_rank": true,
      "no_auto_merge": true, "kamr_vendor": false})"));
  // The report id comes from retrieved_at, and the file written is that id with ".json".
  EXPECT_EQ(report["report_id"], "retrieve_" + report["retrieved_at"].get<std::string>());
  EXPECT_EQ(files[0], report["report_id"].get<std::string>() + ".json");

  // The file is the report without its path, pretty and ASCII.
  Json stored = report;
  stored.erase("path");
  EXPECT_EQ(read_file(path), json::pretty(stored) + "\n");
}

// Results for anchor I1 at each setting: default 2 hops reaches everyone but I6, giving 6; -5 hops
// leaves only the anchor; 99 and 3 reach all 7; 1 hop gives I1, I2, I3 and I7. top -1 keeps 1
// result and top 2 keeps 2. hops and top are echoed exactly as given, except that 0 is echoed as
// the default.
TEST_F(KgCli, RetrieveHopsAndTopAsGivenAndEchoed) {
  struct Case {
    std::vector<std::string> args;
    std::size_t results;
    Json hops, top;
  };
  const Case cases[] = {
      {{"--hops", "0", "--top", "0"}, 6, 2, 20},  // 0 stands for the default
      {{"--hops", "-5"}, 1, -5, 20},
      {{"--hops", "99"}, 7, 99, 20},
      {{"--hops", "1"}, 4, 1, 20},
      {{"--hops", "3", "--top", "-1"}, 1, 3, -1},
      {{"--hops", "3", "--top", "2"}, 2, 3, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--person", "@I1@"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Json report = retrieve_json(args);
    EXPECT_EQ(report["results"].size(), c.results) << json::line(Json(c.args));
    EXPECT_EQ(report["query"]["hops"], c.hops);
    EXPECT_EQ(report["query"]["top"], c.top);
  }
  // Every call here used --no-write, so the kg folder must stay empty.
  EXPECT_TRUE(kg_files().empty());
}

TEST_F(KgCli, RetrieveByFacts) {
  // Rossi born 1850 in Padula: I1 scores 1.0, the other Rossi lose 0.15 for
  // the year and gain through Padula (I3) or lose 0.05 for another place.
  Json report = retrieve_json({"--surname", "Rossi", "--birth-year", "1850", "--place", "Padula", "--hops", "1"});
  // The four Rossi are anchors. With --hops 1, I2 and I4 join as spouses of the anchors I1 and I3.
  EXPECT_EQ(report["anchor_count"], 4);
  // Anchors and neighbors are interleaved by score rather than grouped: I2 at 0.6 as a neighbor
  // sits between the anchors I3 (0.6125) and I5 (0.35).
  EXPECT_EQ(scored(report), (std::vector<std::string>{
                                "@I1@ anchor 1.0 []",
                                "@I3@ anchor 0.6125 []",
                                "@I2@ neighbor 0.6 [\"spouse\"]",
                                "@I4@ neighbor 0.3869 [\"spouse\"]",
                                "@I5@ anchor 0.35 []",
                                "@I6@ anchor 0.35 []",
                                "@I7@ neighbor 0.1636 [\"same_place\"]",
                            }));
  EXPECT_TRUE(retrieve_json({"--surname", "Nessuno"})["results"].empty());
  // An unknown xref gives an empty result list rather than an error.
  EXPECT_TRUE(retrieve_json({"--person", "@I99@"})["results"].empty());
  report = retrieve_json({"--birth-year", "1852", "--hops", "1"});
  EXPECT_EQ(report["anchor_count"], 3);  // I2 exactly, I1 and I7 within five years
  EXPECT_EQ(report["results"][0]["xref"], "@I2@");
  // A birth-year-only query that matches the year exactly scores 0.35 for the top anchor.
  EXPECT_EQ(report["results"][0]["score"], 0.35);
  // Non-ASCII and particle-only values are queries like any other.
  EXPECT_TRUE(retrieve_json({"--surname", "Ñandú"})["results"].empty());
  EXPECT_TRUE(retrieve_json({"--surname", "di", "--place", "Zürich"})["results"].empty());
}

// A run with no filters and no find hints has no anchors and echoes a null surname. After intake
// adds a note about Marco Rossi born 1850, the same run with an empty --person picks up surname
// Rossi and year 1850 from the hints and ranks I1 first.
TEST_F(KgCli, RetrieveWithoutAQueryUsesTheFindHints) {
  Json report = retrieve_json({});
  EXPECT_TRUE(report["results"].empty());
  EXPECT_EQ(report["anchor_count"], 0);
  EXPECT_EQ(report["query"]["surname"], nullptr);

  const stdfs::path note = cache.write("note.txt", "Subject: Marco Rossi\nHe was born in Padula, Italy in 1850\n");
  ASSERT_EQ(vault.run({"intake", "add", note.string(), "--project", "p"}, options).status, 0);
  report = retrieve_json({"--person", ""});
  EXPECT_EQ(report["query"]["surname"], "Rossi");
  EXPECT_EQ(report["query"]["birth_year"], 1850);
  ASSERT_FALSE(report["results"].empty());
  EXPECT_EQ(report["results"][0]["xref"], "@I1@");
}

TEST_F(KgCli, RetrieveFailuresAndAMissingTree) {
  // A non-integer --birth-year is rejected by option parsing with status 2, before anything runs.
  EXPECT_EQ(run({"retrieve", "--project", "p", "--birth-year", "19a0"}).status, 2);
  const RunResult missing = run({"retrieve", "--project", "nope"});
  EXPECT_EQ(missing.status, 1);
  // retrieve's failure entry prefixes even a not-found error, unlike provisional.
  EXPECT_EQ(missing.err, "error: project not found: nope\n");

  const std::string good = tree_bytes;
  vault.dir().write("p/gedcom/truth.ged", "0 HEAD\nbroken line\n");
  // The baseline is moved to the broken tree so the destructor still checks that retrieve left it
  // untouched.
  tree_bytes = read_file(tree());
  const RunResult broken = run({"retrieve", "--project", "p", "--person", "@I1@"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.err, "error: invalid GEDCOM line: 'broken line'\n");
  // A tree that fails to parse stops the run before any report is written.
  EXPECT_TRUE(kg_files().empty());

  stdfs::remove(tree());
  const RunResult absent = run({"retrieve", "--project", "p", "--surname", "Rossi"});
  // With no tree, retrieve still succeeds. It reports truth=False with zero anchors and writes its
  // report file.
  EXPECT_EQ(absent.status, 0) << absent.err;
  EXPECT_EQ(absent.out.substr(0, absent.out.find(" \u2192 ")),
            "kg retrieve anchors=0 results=0 truth=False merge=HUMAN_GATE_REQUIRED");
  EXPECT_EQ(kg_files().size(), 1u);
}

// For packet ep_1 the report id defaults to kg_ep_1. The capitalized span "Marco Rossi", the place
// Milano and the year 1920 become entities at medium confidence, and Milano with 1920 fill the
// first query's comune and year params. The on-disk report is pretty JSON with a trailing newline,
// and generated is a 10-character string.
TEST_F(KgCli, ProvisionalReportOfATranscript) {
  write_packet("ep_1", R"({"packet_id": "ep_1", "claim": {"transcript": "Marco Rossi nato a Milano nel 1920"}})");
  const RunResult r = run({"provisional", "--project", "p", "--packet", "ep_1", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string path = (kg_dir() / "kg_ep_1.json").string();
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "kg provisional report=kg_ep_1 packet=ep_1 \u2192 " + path + " (merge=HUMAN_GATE_REQUIRED)");
  EXPECT_EQ(json::parse(r.out.substr(r.out.find('\n') + 1)), json::parse(R"({"report_id": "kg_ep_1",
      "packet_id": "ep_1", "path": ")" + path + R"(", "status": "PROVISIONAL", "merge": "HUMAN_GATE_REQUIRED",
      "entity_count": 3, "embed_hit_count": 3, "llm_nas": false})"));
  const std::string text = read_file(path);
  const Json report = json::parse(text);
  EXPECT_EQ(text, json::pretty(report) + "\n");
  EXPECT_EQ(keys_of(report), (std::vector<std::string>{"report_id", "project_id", "source_packet_id", "generated",
                                                       "status", "merge", "llm_nas", "transcript_excerpt", "entities",
                                                       "kg_queries", "embed_hits", "doctrine"}));
  EXPECT_EQ(report["entities"], json::parse(R"js([
      {"kind": "person_or_place", "span": "Marco Rossi", "confidence": "medium", "status": "PROVISIONAL"},
      {"kind": "person_or_place", "span": "Milano", "confidence": "medium", "status": "PROVISIONAL"},
      {"kind": "year", "span": "1920", "confidence": "medium", "status": "PROVISIONAL"}])js"));
  EXPECT_EQ(report["kg_queries"], json::parse(R"js([
      {"id": "antenati_nati_browse", "intent": "stato_civile_nati", "params": {"comune": "Milano", "year": "1920"},
       "hint": "Open Antenati Nati registry for comune/year; cite ARK \u2014 do not invent", "status": "PROVISIONAL"},
      {"id": "find_plan", "intent": "mirn_find_plan", "params": {},
       "hint": "mirn find plan --project p for deep links; human gate before truth", "status": "PROVISIONAL"}])js"));
  EXPECT_EQ(report["embed_hits"], json::parse(R"js([
      {"bank_id": "rossi_birth_milano_1920", "label": "synthetic birth act phrasing (Milano 1920)", "score": 0.5698,
       "status": "PROVISIONAL"},
      {"bank_id": "rossi_morti", "label": "morti register phrasing", "score": 0.3086, "status": "PROVISIONAL"},
      {"bank_id": "rossi_matrimoni", "label": "matrimoni register phrasing", "score": 0.1543,
       "status": "PROVISIONAL"}])js"));
  EXPECT_EQ(report["doctrine"], json::parse(R"({"provisional_not_pedigree": true, "no_llm_nas": true,
      "human_gate_required": true})"));
  EXPECT_EQ(report["source_packet_id"], "ep_1");
  EXPECT_EQ(report["generated"].get<std::string>().size(), 10u);
}

TEST_F(KgCli, ProvisionalDamageEmptinessAndRepeats) {
  // The claim transcript is empty, so the htr transcript is the one read.
  write_packet("dam", R"({"packet_id": "dam", "claim": {"transcript": ""},
      "htr": {"transcript": "Giuseppe ?? Verdi comune di Padula 1901 e 1901"}})");
  ASSERT_EQ(run({"provisional", "--project", "p", "--packet", "dam"}).status, 0);
  const Json damaged = json::parse(read_file(kg_dir() / "kg_dam.json"));
  std::vector<std::string> entities;
  for (const Json& e : damaged["entities"]) {
    entities.push_back(e["kind"].get<std::string>() + ":" + e["span"].get<std::string>() + ":" +
                       e["confidence"].get<std::string>());
  }
  EXPECT_EQ(entities, (std::vector<std::string>{"damaged_marker:transcript has gap / illegible marker:low",
                                                "person_or_place:Giuseppe:low", "person_or_place:Verdi:low",
                                                "person_or_place:Padula:low", "place_hint:comune:low",
                                                "year:1901:medium", "year:1901:medium"}));
  std::vector<std::string> ids;
  for (const Json& q : damaged["kg_queries"]) ids.push_back(q["id"]);
  // With a damaged transcript a retrieve_cite_ne query carrying the excerpt is added between the
  // other two.
  EXPECT_EQ(ids, (std::vector<std::string>{"antenati_nati_browse", "retrieve_cite_ne", "find_plan"}));
  EXPECT_EQ(damaged["kg_queries"][0]["params"]["comune"], "comune");
  EXPECT_EQ(damaged["kg_queries"][1]["params"]["transcript_excerpt"], "Giuseppe ?? Verdi comune di Padula 1901 e 1901");

  // A packet with no packet_id and no transcript yields source_packet_id "unknown", no entities,
  // no embed hits and only the find_plan query.
  write_packet("empty", R"({"claim": {}})");
  ASSERT_EQ(run({"provisional", "--project", "p", "--packet", "empty", "--report-id", "r1"}).status, 0);
  const Json empty = json::parse(read_file(kg_dir() / "r1.json"));
  EXPECT_EQ(empty["source_packet_id"], "unknown");
  EXPECT_TRUE(empty["entities"].empty());
  EXPECT_TRUE(empty["embed_hits"].empty());
  ASSERT_EQ(empty["kg_queries"].size(), 1u);
  EXPECT_EQ(empty["kg_queries"][0]["id"], "find_plan");

  // The same report id again replaces the report.
  ASSERT_EQ(run({"provisional", "--project", "p", "--packet", "dam", "--report-id", "r1"}).status, 0);
  EXPECT_EQ(json::parse(read_file(kg_dir() / "r1.json"))["source_packet_id"], "dam");
  // The overwrite left exactly two files: kg_dam.json from the earlier run and the replaced
  // r1.json.
  EXPECT_EQ(kg_files(), (std::vector<std::string>{"kg_dam.json", "r1.json"}));

  // A megabyte transcript: the excerpt keeps its first 500 characters.
  std::string big;
  while (big.size() < (1u << 20)) big += "Rossì nato a Milano 1920 [ ... ] ";
  write_packet("big", Json{{"packet_id", "big"}, {"claim", {{"transcript", big}}}}.dump());
  ASSERT_EQ(run({"provisional", "--project", "p", "--packet", "big"}).status, 0);
  const Json large = json::parse(read_file(kg_dir() / "kg_big.json"));
  EXPECT_EQ(large["transcript_excerpt"], text::prefix(big, 500));
  // The "[ ... ]" in the repeated text counts as a damaged marker.
  EXPECT_EQ(large["entities"][0]["kind"], "damaged_marker");
}

// The registry file exists outside the evidence folder, yet every case fails on the id alone. Ids
// with separators, ".", "..", an empty string or control bytes are refused. The message escapes a
// backslash as "\\" and control bytes as "\x01".
TEST_F(KgCli, ProvisionalRefusesIdsThatAreNoFileNameBeforeReadingAnything) {
  // A packet outside the evidence folder that a path id would reach.
  vault.dir().write("p/secrets/registry.json", R"({"packet_id": "x", "claim": {"transcript": "SSN 900-00-1234"}})");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--packet", "../secrets/registry"}, "error: invalid packet id: '../secrets/registry'\n"},
      {{"--packet", "a\\b"}, "error: invalid packet id: 'a\\\\b'\n"},
      {{"--packet", ".."}, "error: invalid packet id: '..'\n"},
      {{"--packet", "."}, "error: invalid packet id: '.'\n"},
      {{"--packet", ""}, "error: invalid packet id: ''\n"},
      {{"--packet", "a\x01"}, "error: invalid packet id: 'a\\x01'\n"},
      {{"--packet", "ok", "--report-id", "../../out"}, "error: invalid report id: '../../out'\n"},
      {{"--packet", "ok", "--report-id", "a/b"}, "error: invalid report id: 'a/b'\n"},
      {{"--packet", "ok", "--report-id", ".."}, "error: invalid report id: '..'\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"provisional", "--project", "p"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // Derived report ids: "kg_" and the packet's own id.
  write_packet("nul", R"({"packet_id": "a\u0000b"})");
  write_packet("dots", R"({"packet_id": "/../../x"})");
  EXPECT_EQ(run({"provisional", "--project", "p", "--packet", "nul"}).err, "error: invalid report id: 'kg_a\\x00b'\n");
  EXPECT_EQ(run({"provisional", "--project", "p", "--packet", "dots"}).err,
            "error: invalid report id: 'kg_/../../x'\n");
  // No case got as far as writing a report.
  EXPECT_TRUE(kg_files().empty());
}

TEST_F(KgCli, ProvisionalFailures) {
  write_packet("text", "not json");
  write_packet("list", "[1, 2]");
  const std::string evidence = (vault.project("p") / "inbox/evidence").string();
  struct Case {
    std::string project, packet;
    std::string err_start;
  };
  // The two not-found cases print bare messages that name the project or the full packet path.
  // Unparsable JSON and a non-object packet carry the "error: " prefix.
  const Case cases[] = {
      {"nope", "x", "project not found: nope\n"},
      {"p", "gone", "evidence packet not found: " + evidence + "/gone.json\n"},
      {"p", "text", "error: "},
      {"p", "list", "error: evidence packet is not a JSON object: " + evidence + "/list.json\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run({"provisional", "--project", c.project, "--packet", c.packet});
    EXPECT_EQ(r.status, 1) << c.packet;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << r.err;
  }
  // Leaving out the required --packet is a usage error with status 2.
  EXPECT_EQ(run({"provisional", "--project", "p"}).status, 2);
  EXPECT_TRUE(kg_files().empty());
}

}  // namespace
}  // namespace mirn::kg
