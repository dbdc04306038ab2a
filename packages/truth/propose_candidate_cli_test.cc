// `truth propose-candidate`: a review-band match candidate becomes a packet
// and a pending proposal; anything else is refused before a file is written.
#include <gtest/gtest.h>

#include "truth/gate_testing.h"

namespace mirn::truth {
namespace {

using testing::GateVault;
using testing::read_file;
namespace stdfs = std::filesystem;

// A 64-character lower-case hex digest naming the document folder under processed.
const std::string kSha = "ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12cd34ef56ab12";

Json candidate(const std::string& id, const Json& changes = Json::object()) {
  // The defaults describe a proposable candidate: PROVISIONAL, in the review band, with a valid
  // xref; the citation's page_id p2 differs from the top-level p3.
  Json c{{"candidate_id", id},
         {"status", "PROVISIONAL"},
         {"band", "review"},
         {"score", 100},
         {"span", "Marco Rossi"},
         {"norm_span", "marco rossi"},
         {"xref", "@I1@"},
         {"matched_name", "Marco /Rossi/"},
         {"source_sha256", kSha},
         {"page_id", "p3"},
         {"structure_kind", "person"},
         {"citation", {{"source_sha256", kSha}, {"page_id", "p2"}, {"span", "Marco Rossi"}}}};
  // Each change replaces or adds a key, and a null value stays as a null member instead of
  // removing it.
  for (const auto& [key, value] : changes.items()) c[key] = value;
  return c;
}

struct CandidateGate : GateVault {
  // Writes the candidate list under the document's folder, wrapped with schema_version 1.
  void write(const Json& candidates) const {
    vault.dir().write("p/processed/" + kSha + "/candidates.json",
                      json::pretty(Json{{"schema_version", 1}, {"candidates", candidates}}) + "\n");
  }
  mirn::testing::RunResult propose(const std::string& id, std::vector<std::string> extra = {},
                                   const std::string& sha = kSha) const {
    // --sha and --candidate-id always come first, then any extra arguments.
    std::vector<std::string> args = {"--sha", sha, "--candidate-id", id};
    args.insert(args.end(), extra.begin(), extra.end());
    return truth("propose-candidate", args);
  }
};

TEST(ProposeCandidate, MakesThePacketAndThePendingProposal) {
  CandidateGate gate;
  gate.write(Json::array(
      {"not an object", candidate("cand_1"),
       candidate("cand_2", {{"score", 85.714}, {"span", "O'Neil"}, {"citation", nullptr}, {"page_id", ""}})}));
  const auto r = gate.propose("cand_1");
  ASSERT_EQ(r.status, 0) << r.err;
  const Json shown = json::parse(r.out);
  const std::string id = shown["proposal_id"];
  // stdout carries candidate_id and source_sha256 after the usual members, and the default fact is
  // NOTE.
  EXPECT_EQ(r.out, "{\n  \"proposal_id\": \"" + id +
                       "\",\n  \"xref\": \"@I1@\",\n  \"fact\": {\n    \"tag\": \"NOTE\",\n    \"date\": null,\n"
                       "    \"place\": null\n  },\n  \"evidence_packet_id\": \"ep_cand_cand_1\",\n"
                       "  \"status\": \"pending\",\n  \"approved_by\": null,\n  \"candidate_id\": \"cand_1\",\n"
                       "  \"source_sha256\": \"" +
                       kSha + "\"\n}\n");
  // The file holds the proposal without the two provenance members.
  Json saved = shown;
  saved.erase("candidate_id");
  saved.erase("source_sha256");
  EXPECT_EQ(read_file(gate.file("proposals/" + id + ".json")), json::pretty(saved) + "\n");

  const std::string rel = "processed/" + kSha + "/candidates.json";
  // The packet takes page_id p2 from the citation instead of the top-level p3, and the integer
  // score 100 is written as 100.0.
  const Json expected_packet{
      {"packet_id", "ep_cand_cand_1"},
      {"portal", "docpipe_match"},
      {"person_refs", {"@I1@"}},
      {"claim",
       {{"fact", "NOTE"},
        {"transcript", "K212 match candidate cand_1: span='Marco Rossi' \u2192 'Marco /Rossi/' (score=100.0)"},
        {"date", nullptr},
        {"place", nullptr}}},
      {"status", "accepted"},
      {"source",
       {{"kind", "docpipe_candidates"},
        {"ref", rel + "#cand_1"},
        {"local_path", rel},
        {"page_id", "p2"},
        {"source_sha256", kSha}}},
      {"added_by", "docpipe.match"},
      {"merge", "HUMAN_GATE_REQUIRED"},
      {"candidate_id", "cand_1"}};
  EXPECT_EQ(read_file(gate.file("inbox/evidence/ep_cand_cand_1.json")), json::pretty(expected_packet) + "\n");

  // --fact replaces the default tag.
  const Json second = gate.json_of("propose-candidate", {"--sha", kSha, "--candidate-id", "cand_2", "--fact", "EVEN"});
  EXPECT_EQ(second["fact"]["tag"], "EVEN");
  const Json packet = json::parse(read_file(gate.file("inbox/evidence/ep_cand_cand_2.json")));
  // The span holding an apostrophe is quoted with double quotes.
  EXPECT_EQ(packet["claim"]["transcript"],
            "K212 match candidate cand_2: span=\"O'Neil\" \u2192 'Marco /Rossi/' (score=85.714)");
  // With no citation and an empty page_id, the packet's page_id is p0.
  EXPECT_EQ(packet["source"]["page_id"], "p0");
}

TEST(ProposeCandidate, TheSameCandidateTwiceAndAnEmptyFact) {
  CandidateGate gate;
  gate.write(Json::array({candidate("cand_1")}));
  ASSERT_EQ(gate.propose("cand_1").status, 0);
  // An empty --fact falls back to NOTE.
  const auto again = gate.propose("cand_1", {"--fact", ""});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(json::parse(again.out)["fact"]["tag"], "NOTE");
  // An upper-case digest names the same document.
  std::string upper = kSha;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The upper-case digest is accepted and reported in lower case.
  EXPECT_EQ(json::parse(gate.propose("cand_1", {}, upper).out)["source_sha256"], kSha);
  // Three proposals of the one candidate share a single packet.
  EXPECT_EQ(gate.json_of("packets").size(), 1u);
  EXPECT_EQ(gate.json_of("review").size(), 3u);
}

TEST(ProposeCandidate, RefusalsWriteNothing) {
  const struct {
    std::string name;
    Json changes;
    std::vector<std::string> args;  // --sha and --candidate-id come first
    std::string sha, id, err;
  } cases[] = {
      {"reject band",
       {{"band", "reject"}},
       {},
       kSha,
       "cand_1",
       "candidate band is 'reject' \u2014 only review may propose"},
      {"missing band",
       {{"band", nullptr}},
       {},
       kSha,
       "cand_1",
       "candidate band is None \u2014 only review may propose"},
      {"not provisional", {{"status", "CONFIRMED"}}, {}, kSha, "cand_1", "candidate status must be PROVISIONAL"},
      {"no xref", {{"xref", nullptr}}, {}, kSha, "cand_1", "candidate missing valid xref \u2014 cannot propose"},
      {"xref without at-signs",
       {{"xref", "I1"}},
       {},
       kSha,
       "cand_1",
       "candidate missing valid xref \u2014 cannot propose"},
      {"xref with a line break",
       {{"xref", "@I1\n0 TRLR@"}},
       {},
       kSha,
       "cand_1",
       "candidate missing valid xref \u2014 cannot propose"},
      {"unknown candidate", {}, {}, kSha, "cand_9", "candidate not found: cand_9"},
      {"unknown document",
       {},
       {},
       std::string(64, 'f'),
       "cand_1",
       "candidates.json not found for sha " + std::string(64, 'f')},
      {"short digest", {}, {}, "ab12", "cand_1", "candidates.json not found for sha ab12"},
      {"climbing digest",
       {},
       {},
       "../../p/processed/" + kSha,
       "cand_1",
       "candidates.json not found for sha ../../p/processed/" + kSha},
      {"climbing candidate", {}, {}, kSha, "../../../escape", "invalid candidate_id: '../../../escape'"},
      {"bad tag", {}, {"--fact", "NOTE 2"}, kSha, "cand_1", "invalid claim.fact tag: 'NOTE 2'"},
  };
  for (const auto& c : cases) {
    CandidateGate gate;
    gate.write(Json::array({candidate("cand_1", c.changes)}));
    // Each case starts from a fresh vault holding only cand_1 with its changes.
    const auto r = gate.propose(c.id, c.args, c.sha);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // No refusal may leave anything in the inbox or the proposals folder.
    EXPECT_TRUE(stdfs::is_empty(gate.file("inbox/evidence"))) << c.name;
    EXPECT_TRUE(stdfs::is_empty(gate.file("proposals"))) << c.name;
  }
}

}  // namespace
}  // namespace mirn::truth
