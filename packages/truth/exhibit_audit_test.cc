// The claim and exhibit audit: rows, counts and exit status through the real
// program, identity numbers in every claim text, and outstanding documents.
#include "truth/exhibit_audit.h"

#include <gtest/gtest.h>

#include "common/hash.h"
#include "truth/gate_testing.h"

namespace mirn::truth {
namespace {

using testing::GateVault;
using testing::packet_for;

// Even with the inbox directory removed, the report shows zero packets and the status is 0;
// without --json only the summary line is printed.
TEST(AuditExhibits, EmptyOrMissingInboxHasNoGaps) {
  GateVault gate;
  std::filesystem::remove_all(gate.file("inbox"));
  const auto r = gate.truth("audit-exhibits", {"--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "audit-exhibits project=p packets=0 covered=0 gaps=0\n"
            "{\n  \"project_id\": \"p\",\n  \"packet_count\": 0,\n  \"covered\": 0,\n  \"gaps\": 0,\n"
            "  \"packets\": [],\n  \"doc_status_gaps\": [],\n  \"writes_truth_ged\": false,\n"
            "  \"merge\": \"HUMAN_GATE_REQUIRED\"\n}\n");
  EXPECT_EQ(gate.truth("audit-exhibits").out, "audit-exhibits project=p packets=0 covered=0 gaps=0\n");
}

TEST(AuditExhibits, RowsCoverageAndExitStatus) {
  GateVault gate;
  // ep_a cites a page. ep_b has an empty kind and a null fact, so it is the single gap. ep_c has a
  // numeric ref and page 0, and both of these still count.
  Json cited = packet_for("ep_a");
  cited["source"]["page_id"] = "p0";
  Json no_kind = packet_for("ep_b");
  no_kind["source"]["kind"] = "";
  no_kind["claim"]["fact"] = nullptr;
  Json numeric_ref = packet_for("ep_c");
  numeric_ref["source"]["ref"] = 5;
  numeric_ref["source"]["page"] = 0;
  gate.accept(cited);
  gate.accept(no_kind);
  gate.accept(numeric_ref);
  // The tree is saved first so that the audit can be shown to leave it byte for byte unchanged.
  const std::string tree = gate.tree();

  const auto r = gate.truth("audit-exhibits", {"--json"});
  EXPECT_EQ(r.status, 1);
  const std::string summary = "audit-exhibits project=p packets=3 covered=2 gaps=1\n";
  // The summary line comes first, and the rest of the output is parsed as the report.
  ASSERT_EQ(r.out.substr(0, summary.size()), summary);
  const Json report = json::parse(r.out.substr(summary.size()));
  EXPECT_EQ(json::pretty(report["packets"][0]),
            json::pretty(Json{{"packet_id", "ep_a"},
                              {"fact", "RESI"},
                              {"exhibit_ok", true},
                              {"has_source_kind", true},
                              {"has_source_ref", true},
                              {"has_page_cite", true},
                              {"merge_human_gate", true},
                              {"source_kind", "paper"},
                              {"source_ref", "transkribus:job1"},
                              {"exhibit_sha256", hash::sha256_hex("transkribus:job1")},
                              {"redacted_text_ok", true}}));
  const Json& gap = report["packets"][1];
  EXPECT_EQ(gap["exhibit_ok"], false);
  EXPECT_EQ(gap["has_source_kind"], false);
  EXPECT_EQ(gap["fact"], nullptr);
  EXPECT_EQ(gap["has_page_cite"], false);
  const Json& numeric = report["packets"][2];
  // A numeric ref is hashed through its text form, so the ref 5 hashes as "5".
  EXPECT_EQ(numeric["exhibit_sha256"], hash::sha256_hex("5"));
  EXPECT_EQ(numeric["has_page_cite"], true);  // page 0 counts
  EXPECT_EQ(gate.tree(), tree);

  // One bad packet fails the audit without its summary line.
  gate.vault.dir().write("p/inbox/evidence/zz.json", "[]");
  const auto bad = gate.truth("audit-exhibits");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "evidence packet must be a JSON object\n");
  // An unknown project fails before any packet is read.
  EXPECT_EQ(gate.vault.run({"truth", "audit-exhibits", "--project", "nope"}).err, "project not found: nope\n");
}

// Each case makes a fresh vault with one packet. It resets the ref to a plain value, then sets
// either the ref or one claim key, and checks the page-cite and redaction flags of the single row.
// The cases show that a number glued to a letter or longer than the pattern is not flagged.
TEST(AuditExhibits, PageCitesAndIdentityNumbersInEveryClaimText) {
  const struct {
    std::string name;
    std::string claim_key;  // "ref" changes the source's ref
    Json value;
    bool page_cite, redacted_ok;
  } cases[] = {
      {"plain", "note", "nulla", false, true},
      {"ssn with hyphens in the ref", "ref", "file#900-00-1234", false, false},
      {"ref naming a page fragment", "ref", "scan.pdf#p2", true, true},
      {"ref with the word page", "ref", "Atto, PAGE 12", true, true},
      {"candidate fragment", "ref", "processed/x/candidates.json#cand_1", false, true},
      {"nine digits in the fact", "fact", "900001234", false, false},
      {"dotted ssn in the transcript", "transcript", "SSN 900.00.1234 on file", false, false},
      {"unicode hyphen in the note", "note", "900\u201000\u20101234", false, false},
      {"codice fiscale in the place", "place", "rssmra80a01h501u", false, false},
      {"codice fiscale in the date", "date", "RSSMRA80A01H501U", false, false},
      {"glued codice fiscale", "note", "xRSSMRA80A01H501U", false, true},
      {"longer number", "transcript", "1900-00-1234 and 900-00-12345", false, true},
      {"number as a date", "date", 900001234, false, false},
  };
  for (const auto& c : cases) {
    GateVault gate;
    Json packet = packet_for("ep_1");
    packet["source"]["ref"] = "transkribus:job1";
    if (c.claim_key == "ref") {
      packet["source"]["ref"] = c.value;
    } else {
      packet["claim"][c.claim_key] = c.value;
    }
    gate.accept(packet);
    const auto r = gate.truth("audit-exhibits", {"--json"});
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    // Skips the summary line, parses the report, and takes its only row.
    const Json row = json::parse(r.out.substr(r.out.find('\n') + 1))["packets"][0];
    EXPECT_EQ(row["has_page_cite"], c.page_cite) << c.name;
    EXPECT_EQ(row["redacted_text_ok"], c.redacted_ok) << c.name;
  }
}

// Shows that rows without a status or with an empty one are gaps and rows without a doc_id are
// skipped. It also shows that document_status overrides a row, that the mapping form judges each
// value, that docs is used when documents is empty, and that a plan which is not an object gives
// no gaps.
TEST(DocStatusGaps, ChecklistRowsMappingsAndOverrides) {
  const struct {
    std::string name, plan;
    Json gaps;
  } cases[] = {
      {"checklist rows",
       R"({"documents": [{"doc_id": "birth_it", "status": "needed"}, {"doc_id": "marriage_us", "status": "obtained"},
                         {"doc_id": "naturalization"}, {"doc_id": 7, "status": ""}, {"status": "missing"}]})",
       {"birth_it", "naturalization", "7"}},
      {"status mapping overrides the row",
       R"({"documents": [{"doc_id": "a", "status": "needed"}, {"doc_id": "b", "status": "obtained"}],
          "document_status": {"a": {"status": "apostilled"}, "b": "missing"}})",
       {"b"}},
      {"mapping form",
       R"({"documents": {"a": "identified", "b": {"status": "obtained"}, "c": {}, "d": null}})",
       {"a", "c", "d"}},
      {"docs when documents is empty", R"({"documents": [], "docs": {"x": "missing", "y": "done"}})", {"x"}},
      {"neither", R"({"other": 1})", Json::array()},
      {"not an object", "[1, 2]", Json::array()},
  };
  for (const auto& c : cases) EXPECT_EQ(doc_status_gaps(json::parse(c.plan)), c.gaps) << c.name;
}

TEST(DocStatusGaps, ReadFromThePlanFileAndBrokenPlansCountAsEmpty) {
  GateVault gate;
  gate.vault.dir().write("p/playbook/citizenship-plan.json",
                         R"({"documents": [{"doc_id": "birth_it", "status": "needed"}]})");
  auto r = gate.truth("audit-exhibits", {"--json"});
  EXPECT_EQ(json::parse(r.out.substr(r.out.find('\n') + 1))["doc_status_gaps"], Json::array({"birth_it"}));
  // Document gaps appear in the report but leave the exit status at 0.
  EXPECT_EQ(r.status, 0);  // only packet gaps decide the status
  // Replacing the plan with invalid JSON must not fail the audit.
  gate.vault.dir().write("p/playbook/citizenship-plan.json", "{broken");
  r = gate.truth("audit-exhibits", {"--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out.substr(r.out.find('\n') + 1))["doc_status_gaps"], Json::array());
}

}  // namespace
}  // namespace mirn::truth
