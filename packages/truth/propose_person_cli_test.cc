// `truth propose-person`: the typed person, the duplicate check against the
// tree and the pending proposals, and the new person's identifier.
#include <gtest/gtest.h>

#include "truth/gate_testing.h"

namespace mirn::truth {
namespace {

using testing::GateVault;
using testing::read_file;
namespace stdfs = std::filesystem;

// A one-person tree whose NAME puts the surname in slashes and whose BIRT has a 1908 date and a
// comma-separated place. The duplicate cases compare the typed name, year and leading place part
// against these.
constexpr std::string_view kRossiTree =
    "0 HEAD\n0 @I1@ INDI\n1 NAME Marco /Rossi/\n1 BIRT\n2 DATE 12 MAY 1908\n2 PLAC Salerno, Italy\n0 TRLR\n";

// The exact stderr for a duplicate found on the tree. The name in it is the cleaned name without
// slashes or honorific, since the typed forms with an honorific expect the same text.
const std::string kOnTree =
    "[ALREADY_ON_TREE] Marco Rossi is already on your tree \u2014 open Tree. If this is a different person with the "
    "same name, choose Add anyway.\n";

// Adds the hidden --json flag, so the test also proves it is accepted. The other tests call
// without it and still parse JSON output.
std::vector<std::string> person_args(std::vector<std::string> extra) {
  extra.push_back("--json");
  return extra;
}

TEST(ProposePerson, TheTypedPersonBecomesAPacketAndAProposal) {
  GateVault gate;
  // With truth.ged removed, the tree counts as empty: the first identifier is @I1@, and the final
  // assertion shows that only a bare header tree was written.
  stdfs::remove(gate.file("gedcom/truth.ged"));
  // The name has outer blanks, a double inner space and a leading honorific. The place has outer
  // blanks. The expected output shows both trimmed and the honorific dropped from the stored
  // names.
  const auto r = gate.truth("propose-person", person_args({"--name", " Zio  Marco Rossi ", "--birth-date", "1908-03-04",
                                                           "--place", " Napoli ", "--notes", "figlio di Luigi"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const Json proposal = json::parse(r.out);
  const std::string id = proposal["proposal_id"];
  const std::string packet_id = proposal["evidence_packet_id"];
  // Only the length of the packet id is fixed, the "ep_person_" prefix plus 12 characters, because
  // the suffix differs from run to run.
  ASSERT_EQ(packet_id.size(), std::string("ep_person_").size() + 12);
  // Stdout is compared byte for byte, so key order and two-space indentation are part of the
  // contract. force_create is absent, not false, when --force is not given.
  EXPECT_EQ(r.out, "{\n  \"proposal_id\": \"" + id +
                       "\",\n  \"xref\": \"@I1@\",\n  \"fact\": {\n    \"tag\": \"BIRT\",\n"
                       "    \"date\": \"1908-03-04\",\n    \"place\": \"Napoli\"\n  },\n"
                       "  \"evidence_packet_id\": \"" +
                       packet_id +
                       "\",\n  \"status\": \"pending\",\n  \"approved_by\": null,\n  \"creates_indi\": true,\n"
                       "  \"indi_name\": \"Marco /Rossi/\",\n  \"display_name\": \"Marco Rossi\"\n}\n");
  // The stored proposal file holds exactly the bytes printed to stdout.
  EXPECT_EQ(read_file(gate.file("proposals/" + id + ".json")), r.out);
  // The packet keeps the raw typed form twice: once as its own transcript line and once prefixed
  // to the notes, inner double space included. Unlike the proposal, the packet writes force_create
  // as false.
  EXPECT_EQ(read_file(gate.file("inbox/evidence/" + packet_id + ".json")),
            "{\n  \"packet_id\": \"" + packet_id +
                "\",\n  \"portal\": \"intake_note\",\n  \"person_refs\": [\n    \"@I1@\"\n  ],\n"
                "  \"claim\": {\n    \"fact\": \"BIRT\",\n"
                "    \"transcript\": \"Subject: Marco Rossi\\nTyped as: Zio  Marco Rossi\\nBirth: 1908-03-04\\n"
                "Place: Napoli\\nNotes: Typed as: Zio  Marco Rossi; figlio di Luigi\",\n"
                "    \"date\": \"1908-03-04\",\n    \"place\": \"Napoli\"\n  },\n  \"status\": \"accepted\",\n"
                "  \"source\": {\n    \"kind\": \"typed_note\",\n"
                "    \"ref\": \"what-does-this-say / Home Find fields\"\n  },\n"
                "  \"added_by\": \"truth.propose_new_person\",\n  \"merge\": \"HUMAN_GATE_REQUIRED\",\n"
                "  \"creates_indi\": true,\n  \"indi_name\": \"Marco /Rossi/\",\n  \"force_create\": false\n}\n");
  // Allocating the identifier seeded the tree the project lacked.
  EXPECT_EQ(gate.tree(), "0 HEAD\n1 SOUR mirn\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n0 TRLR\n");
}

// A lone word becomes the surname with an empty given part. The last word is the surname. A birth
// year is reported as the string "1908". A qualified date is kept but trimmed. Blank-only notes
// are left out of the transcript. When the typed name needs no cleaning there is no "Typed as"
// line.
TEST(ProposePerson, NamesDatesAndYears) {
  const struct {
    std::vector<std::string> args;
    std::string indi_name, display_name;
    Json date;
    std::string transcript;
  } cases[] = {
      {{"--name", "Rossi"}, "/Rossi/", "Rossi", nullptr, "Subject: Rossi"},
      {{"--name", "Maria Anna Rossi", "--birth-year", "1908"},
       "Maria Anna /Rossi/",
       "Maria Anna Rossi",
       "1908",
       "Subject: Maria Anna Rossi\nBirth: 1908"},
      {{"--name", "Zia", "--birth-date", " ABT 1890 ", "--notes", "  "},
       "/Zia/",
       "Zia",
       "ABT 1890",
       "Subject: Zia\nBirth: ABT 1890"},
  };
  for (const auto& c : cases) {
    GateVault gate;
    const Json proposal = gate.json_of("propose-person", c.args);
    EXPECT_EQ(proposal["indi_name"], c.indi_name);
    EXPECT_EQ(proposal["display_name"], c.display_name);
    // A Json built from nullptr is JSON null, so the first case checks that the date is null when
    // neither a birth date nor a birth year is given.
    EXPECT_EQ(proposal["fact"]["date"], c.date);
    EXPECT_EQ(proposal["fact"]["place"], nullptr);
    EXPECT_FALSE(proposal.contains("force_create"));
    const Json packet = json::parse(
        read_file(gate.file("inbox/evidence/" + proposal["evidence_packet_id"].get<std::string>() + ".json")));
    EXPECT_EQ(packet["claim"]["transcript"], c.transcript) << c.display_name;
  }
}

// Each row gives an optional tree, an optional stored pending proposal, the arguments and the
// expected stderr. Matching ignores case, extra spaces and a leading honorific. It compares the
// year, taken from a date if needed, and the place part before the first comma, but only when both
// sides have them.
TEST(ProposePerson, DuplicatesOnTheTreeAndPending) {
  // The pending message carries the proposal's id and its display_name trimmed, since the stored
  // value has outer blanks.
  const std::string pending_err =
      "[ALREADY_PENDING] Marco Rossi is already waiting in Approve (prop_waiting). Open Approve to add them. "
      "If this is a different person, choose Add anyway.\n";
  // When the pending proposal has no proposal_id or display_name, the message falls back to its
  // slashed indi_name and drops the parenthesised id.
  const std::string pending_without_id =
      "[ALREADY_PENDING] Marco /Rossi/ is already waiting in Approve. Open Approve to add them. "
      "If this is a different person, choose Add anyway.\n";
  // The stored date "abt 1908" still gives the year 1908, and " Napoli " matches "Napoli, Italia"
  // once trimmed and cut at the comma.
  const std::string waiting =
      R"({"proposal_id": "prop_waiting", "xref": "@I5@", "fact": {"tag": "BIRT", "date": "abt 1908", "place": " Napoli "},
          "status": "pending", "creates_indi": true, "indi_name": "Marco /Rossi/", "display_name": " Marco Rossi "})";
  const struct {
    std::string name;
    std::string tree;     // empty: the seeded tree
    std::string pending;  // a proposal file, when given
    std::vector<std::string> args;
    std::string err;  // empty: proposed
  } cases[] = {
      {"honorific, no year", std::string(kRossiTree), "", {"--name", "Zio Marco Rossi"}, kOnTree},
      {"same year from a date",
       std::string(kRossiTree),
       "",
       {"--name", "marco  rossi", "--birth-date", "1908-03-04"},
       "[ALREADY_ON_TREE] Marco Rossi is already on your tree \u2014 open Tree. If this is a different person with "
       "the same name, choose Add anyway.\n"},
      {"same place before the comma",
       std::string(kRossiTree),
       "",
       {"--name", "Marco Rossi", "--place", "salerno"},
       kOnTree},
      {"another year", std::string(kRossiTree), "", {"--name", "Marco Rossi", "--birth-year", "1910"}, ""},
      {"another place", std::string(kRossiTree), "", {"--name", "Marco Rossi", "--place", "Napoli"}, ""},
      {"other given names", std::string(kRossiTree), "", {"--name", "Marco Luigi Rossi"}, ""},
      {"forced", std::string(kRossiTree), "", {"--name", "Zio Marco Rossi", "--force"}, ""},
      {"tree name with honorific and odd slashes",
       "0 HEAD\n0 @I3@ INDI\n1 NAME Dr  Marco / Rossi /\n0 TRLR\n",
       "",
       {"--name", "Marco Rossi"},
       "[ALREADY_ON_TREE] Marco Rossi is already on your tree \u2014 open Tree. If this is a different person with "
       "the same name, choose Add anyway.\n"},
      {"pending",
       "",
       waiting,
       {"--name", "Marco Rossi", "--birth-year", "1908", "--place", "Napoli, Italia"},
       pending_err},
      {"pending, other year", "", waiting, {"--name", "Marco Rossi", "--birth-year", "1909"}, ""},
      {"pending without an id",
       "",
       R"({"status": "pending", "creates_indi": true, "indi_name": "Marco /Rossi/", "fact": {"date": null}})",
       {"--name", "Marco Rossi"},
       pending_without_id},
      {"pending that creates nobody",
       "",
       R"({"proposal_id": "prop_x", "status": "pending", "display_name": "Marco Rossi"})",
       {"--name", "Marco Rossi"},
       ""},
      {"the tree comes first", std::string(kRossiTree), waiting, {"--name", "Marco Rossi"}, kOnTree},
  };
  for (const auto& c : cases) {
    GateVault gate;
    // Only rows that give a tree replace the vault's own. The rest keep the tree the vault starts
    // with.
    if (!c.tree.empty()) gate.set_tree(c.tree);
    // Written straight to disk rather than through the command, so odd shapes reach the duplicate
    // check as they stand: no id, no creates_indi, padded names.
    if (!c.pending.empty()) gate.vault.dir().write("p/proposals/prop_waiting.json", c.pending);
    const std::string tree_before = gate.tree();
    const auto r = gate.truth("propose-person", c.args);
    EXPECT_EQ(r.err, c.err) << c.name;
    // A duplicate exits with status 1. A case that goes through as a proposal exits with 0.
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << c.name;
    // A proposed case writes its files, so the checks for no side effects run only for rejected
    // ones.
    if (c.err.empty()) continue;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(gate.tree(), tree_before) << c.name;
    // A missing evidence folder and an empty one both count as no packet written.
    EXPECT_FALSE(stdfs::exists(gate.file("inbox/evidence")) && !stdfs::is_empty(gate.file("inbox/evidence"))) << c.name;
  }
}

// The first INDI name is 256 KiB of letters followed by 256 KiB of slashes. The second has runs of
// a mebibyte of blanks between its parts. The command must get past the odd first record and still
// match the second as a duplicate.
TEST(ProposePerson, TreeNamesOfAMegabyteAreCompared) {
  GateVault gate;
  // 1 << 20 is 1,048,576 blanks. Used twice, they make the second NAME line longer than 2 MiB.
  const std::string blanks(1 << 20, ' ');
  gate.set_tree("0 HEAD\n0 @I2@ INDI\n1 NAME " + std::string(1 << 18, 'x') + std::string(1 << 18, '/') +
                "\n0 @I1@ INDI\n1 NAME Zio" + blanks + "Marco" + blanks + "/Rossi/\n0 TRLR\n");
  const mirn::testing::RunResult r = gate.truth("propose-person", {"--name", "Marco Rossi"});
  EXPECT_EQ(r.err, kOnTree);
}

TEST(ProposePerson, ForceRecordsTheOverride) {
  GateVault gate;
  gate.set_tree(std::string(kRossiTree));
  const Json proposal = gate.json_of("propose-person", {"--name", "Zio Marco Rossi", "--force", "--notes", "cugino"});
  EXPECT_EQ(proposal["force_create"], true);
  // back() is the object's last value, so force_create is written after every other key.
  EXPECT_EQ(proposal.back(), true);
  // The tree already holds @I1@, so the forced person gets the next identifier, @I2@.
  EXPECT_EQ(proposal["xref"], "@I2@");
  const Json packet = json::parse(
      read_file(gate.file("inbox/evidence/" + proposal["evidence_packet_id"].get<std::string>() + ".json")));
  EXPECT_EQ(packet["force_create"], true);
  EXPECT_EQ(packet["claim"]["transcript"],
            "Subject: Marco Rossi\nTyped as: Zio Marco Rossi\nNotes: Typed as: Zio Marco Rossi; cugino");
}

// The new xref is one more than the largest number in the @I<digits>@ INDI records of the tree and
// the pending proposals. Examples: the maximum of 7, 3 and 9 gives @I10@, with @F12@ FAM skipped.
// @I007@ reads as 7, giving @I8@, while @I8a@ and @P99@ are skipped. One more than
// 99999999999999999999, which is past 2^64-1, gives a 1 followed by 20 zeros.
TEST(ProposePerson, IdentifiersCountTheTreeAndPendingSubjects) {
  const struct {
    std::string name, tree;
    std::vector<std::pair<std::string, std::string>> proposals;  // xref, status
    std::string first, second;
  } cases[] = {
      {"empty tree", "", {}, "@I1@", "@I2@"},
      {"tree and pending",
       "0 HEAD\n0 @I7@ INDI\n0 @F12@ FAM\n0 @I3@ INDI\n0 TRLR\n",
       {{"@I9@", "pending"}},
       "@I10@",
       "@I11@"},
      {"leading zeros, other shapes",
       "0 HEAD\n0 @I007@ INDI\n0 @I8a@ INDI\n0 @P99@ INDI\n0 TRLR\n",
       {},
       "@I8@",
       "@I9@"},
      {"closed proposals do not count", "", {{"@I40@", "rejected"}, {"@I41@", "approved"}}, "@I1@", "@I2@"},
      {"beyond 64 bits",
       "0 HEAD\n0 @I99999999999999999999@ INDI\n0 TRLR\n",
       {},
       "@I100000000000000000000@",
       "@I100000000000000000001@"},
  };
  for (const auto& c : cases) {
    GateVault gate;
    if (!c.tree.empty()) gate.set_tree(c.tree);
    // n gives each stored proposal its own file name and proposal_id.
    int n = 0;
    for (const auto& [xref, status] : c.proposals) {
      const std::string id = "prop_t" + std::to_string(n++);
      gate.vault.dir().write("p/proposals/" + id + ".json",
                             json::pretty(Json{{"proposal_id", id}, {"xref", xref}, {"status", status}}));
    }
    EXPECT_EQ(gate.json_of("propose-person", {"--name", "Ada Neri"})["xref"], c.first) << c.name;
    // The second call expects one more than the first, so the pending proposal the first call
    // created is counted.
    EXPECT_EQ(gate.json_of("propose-person", {"--name", "Bea Neri"})["xref"], c.second) << c.name;
  }
}

// An empty or blank name, or a line break (LF or CR) in the place or birth date, fails with status
// 1 and an exact message quoting the escaped value. A line break would otherwise start a new
// GEDCOM line. A non-numeric year or a missing --name is a usage error with status 2.
TEST(ProposePerson, BadInputChangesNothing) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole message; empty: only a usage error is expected
  } cases[] = {
      {{"--name", "   "}, 1, "name is required\n"},
      {{"--name", ""}, 1, "name is required\n"},
      {{"--name", "Ada Neri", "--place", "Bari\n0 @X@ FAM"}, 1, "place must be one line: 'Bari\\n0 @X@ FAM'\n"},
      {{"--name", "Ada Neri", "--birth-date", "1900\r1 NOTE x"}, 1, "birth date must be one line: '1900\\r1 NOTE x'\n"},
      {{"--name", "Ada Neri", "--birth-year", "19a8"}, 2, ""},
      {{"--birth-year", "1908"}, 2, ""},
  };
  for (const auto& c : cases) {
    GateVault gate;
    const std::string tree = gate.tree();
    const auto r = gate.truth("propose-person", c.args);
    // args.back() labels which case failed.
    EXPECT_EQ(r.status, c.status) << c.args.back();
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(gate.tree(), tree);
    // A fresh vault already has these folders. is_empty would throw on a missing path, so both
    // checks also prove the folders exist.
    EXPECT_TRUE(stdfs::is_empty(gate.file("inbox/evidence")));
    EXPECT_TRUE(stdfs::is_empty(gate.file("proposals")));
  }
}

}  // namespace
}  // namespace mirn::truth
