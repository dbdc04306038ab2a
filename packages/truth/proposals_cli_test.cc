// Proposals through the real program: propose, review and reject, with the
// identifiers and values that must never reach a file name or the tree.
#include <gtest/gtest.h>

#include "truth/gate_testing.h"

namespace mirn::truth {
namespace {

using testing::GateVault;
using testing::packet_for;
using testing::read_file;
namespace stdfs = std::filesystem;

// Counts entries of any kind; a missing folder counts as zero, so a case that never created the
// proposals folder still passes.
std::size_t files_in(const stdfs::path& dir) {
  if (!stdfs::is_directory(dir)) return 0;
  return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()));
}

TEST(ProposeCommand, WritesAPendingProposalAndLeavesThePacket) {
  GateVault gate;
  Json packet = packet_for("ep_1", "@I4@", "BIRT");
  // With place removed, the proposal must still show "place": null.
  packet["claim"].erase("place");
  gate.accept(packet);
  // The packet's bytes are kept to show that proposing leaves it unchanged.
  const std::string packet_file = read_file(gate.file("inbox/evidence/ep_1.json"));

  const auto r = gate.truth("propose", {"ep_1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json proposal = json::parse(r.out);
  const std::string id = proposal["proposal_id"];
  // 17 is 'prop_' plus 12 generated characters, all lower-case hex as the next check asserts.
  ASSERT_EQ(id.size(), 17u);
  EXPECT_EQ(id.substr(0, 5), "prop_");
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 5), std::string::npos);
  // Two-space pretty JSON with a trailing newline and members in the constructor's order; stdout
  // and the file must both match it byte for byte.
  const std::string expected = "{\n  \"proposal_id\": \"" + id +
                               "\",\n  \"xref\": \"@I4@\",\n  \"fact\": {\n    \"tag\": \"BIRT\",\n"
                               "    \"date\": \"1921-05\",\n    \"place\": null\n  },\n"
                               "  \"evidence_packet_id\": \"ep_1\",\n  \"status\": \"pending\",\n"
                               "  \"approved_by\": null\n}\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(read_file(gate.file("proposals/" + id + ".json")), expected);
  EXPECT_EQ(read_file(gate.file("inbox/evidence/ep_1.json")), packet_file);

  // The packet's own standing is not consulted; each call is a new proposal.
  EXPECT_NE(gate.json_of("propose", {"ep_1"})["proposal_id"], id);
  EXPECT_EQ(files_in(gate.file("proposals")), 2u);
}

TEST(ProposeCommand, CopiesThePersonCreationOnlyWhenItIsThere) {
  GateVault gate;
  Json creates = packet_for("ep_c", "@I9@", "BIRT");
  creates["creates_indi"] = true;
  creates["indi_name"] = "Ada /Neri/";
  Json creates_nameless = packet_for("ep_n", "@I9@", "BIRT");
  creates_nameless["creates_indi"] = true;
  creates_nameless["indi_name"] = 5;
  Json truthy_only = packet_for("ep_t", "@I9@", "BIRT");
  truthy_only["creates_indi"] = "yes";

  // Accepts the packet, proposes it, and strips the six members every proposal has, leaving only
  // the optional creation members.
  const auto tail_of = [&](const Json& packet) {
    gate.accept(packet);
    Json proposal = gate.json_of("propose", {packet["packet_id"].get<std::string>()});
    for (const char* key : {"proposal_id", "xref", "fact", "evidence_packet_id", "status", "approved_by"}) {
      proposal.erase(key);
    }
    return proposal;
  };
  EXPECT_EQ(tail_of(creates), (Json{{"creates_indi", true}, {"indi_name", "Ada /Neri/"}}));
  // A numeric indi_name is dropped while creates_indi stays.
  EXPECT_EQ(tail_of(creates_nameless), (Json{{"creates_indi", true}}));
  // The string "yes" is not boolean true, so nothing is added.
  EXPECT_EQ(tail_of(truthy_only), Json::object());
}

TEST(ProposeCommand, RefusalsWriteNothing) {
  const struct {
    std::string name;
    Json packet;  // null: no packet is accepted
    std::string packet_id, err;
  } cases[] = {
      {"missing packet", nullptr, "ep_gone", "evidence packet not found: ep_gone"},
      {"climbing id", nullptr, "../../p/vault", "invalid packet_id: '../../p/vault'"},
      {"empty fact",
       [] {
         Json p = packet_for("ep_1");
         p["claim"]["fact"] = "";
         return p;
       }(),
       "ep_1", "claim.fact must be a non-empty string"},
      {"null fact",
       [] {
         Json p = packet_for("ep_1");
         p["claim"]["fact"] = nullptr;
         return p;
       }(),
       "ep_1", "claim.fact must be a non-empty string"},
      {"tag with a blank", packet_for("ep_1", "@I1@", "BIRT 2 DATE"), "ep_1", "invalid claim.fact tag: 'BIRT 2 DATE'"},
      {"tag with a line break", packet_for("ep_1", "@I1@", "NOTE\n0 @X@ INDI"), "ep_1",
       "invalid claim.fact tag: 'NOTE\\n0 @X@ INDI'"},
      {"xref without at-signs", packet_for("ep_1", "I1"), "ep_1", "invalid person xref: 'I1'"},
      {"empty xref", packet_for("ep_1", ""), "ep_1", "invalid person xref: ''"},
      {"xref with inner at-sign", packet_for("ep_1", "@I@1@"), "ep_1", "invalid person xref: '@I@1@'"},
      {"xref with a line break", packet_for("ep_1", "@I1\n0 TRLR@"), "ep_1", "invalid person xref: '@I1\\n0 TRLR@'"},
      {"numeric xref",
       [] {
         Json p = packet_for("ep_1");
         p["person_refs"] = {5};
         return p;
       }(),
       "ep_1", "invalid person xref: 5"},
      {"date with a line break",
       [] {
         Json p = packet_for("ep_1");
         p["claim"]["date"] = "1921\n1 NOTE x";
         return p;
       }(),
       "ep_1", "claim.date must be one line: '1921\\n1 NOTE x'"},
      {"place with a line separator",
       [] {
         Json p = packet_for("ep_1");
         p["claim"]["place"] = "Bari\u2028Napoli";
         return p;
       }(),
       "ep_1", "claim.place must be one line: 'Bari\\u2028Napoli'"},
      {"name with a line break",
       [] {
         Json p = packet_for("ep_1");
         // The comma operator sets both members in one statement.
         p["creates_indi"] = true, p["indi_name"] = "Ada\r\n0 @F1@ FAM";
         return p;
       }(),
       "ep_1", "indi_name must be one line: 'Ada\\r\\n0 @F1@ FAM'"},
  };
  // Each case runs in a fresh vault so the file count reflects only that case.
  for (const auto& c : cases) {
    GateVault gate;
    if (!c.packet.is_null()) gate.accept(c.packet);
    const auto r = gate.truth("propose", {c.packet_id});
    // Every refusal exits with status 1, prints its message on stderr and nothing on stdout, and
    // leaves the proposals folder empty.
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(files_in(gate.file("proposals")), 0u) << c.name;
  }
}

TEST(ReviewCommand, FiltersByStatusInFileNameOrder) {
  GateVault gate;
  // With the folder gone the listing is an empty array, not an error.
  stdfs::remove_all(gate.file("proposals"));
  EXPECT_EQ(gate.truth("review").out, "[]\n");
  gate.vault.dir().write("p/proposals/prop_b.json", R"({"proposal_id": "prop_b", "status": "pending"})");
  gate.vault.dir().write("p/proposals/prop_a.json", R"({"proposal_id": "prop_a", "status": "approved"})");
  // An upper-case C sorts before lower-case letters in code-point order.
  gate.vault.dir().write("p/proposals/prop_C.json", R"({"proposal_id": "prop_C", "status": "pending"})");
  // Valid JSON that is not an object is skipped; readme.txt is not a .json file and is never
  // parsed, so its broken content does no harm.
  gate.vault.dir().write("p/proposals/list.json", "[1, 2]");
  gate.vault.dir().write("p/proposals/readme.txt", "{not json");

  const Json pending = gate.json_of("review", {"--json"});
  ASSERT_EQ(pending.size(), 2u);
  // The default filter is pending: prop_C then prop_b, as 'C' precedes 'b'.
  EXPECT_EQ(pending[0]["proposal_id"], "prop_C");
  EXPECT_EQ(pending[1]["proposal_id"], "prop_b");
  const Json all = gate.json_of("review", {"--all"});
  // --all lists prop_C, prop_a, prop_b, so the approved prop_a sits in the middle.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]["proposal_id"], "prop_a");

  // One unparsable .json file fails the whole listing with nothing printed.
  gate.vault.dir().write("p/proposals/prop_z.json", "{broken");
  const auto r = gate.truth("review");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // An unknown project is refused by name.
  EXPECT_EQ(gate.vault.run({"truth", "review", "--project", "nope"}).err, "project not found: nope\n");
}

// A proposal that is a link is read when it stays inside the project; one
// that leads out of it fails the listing with nothing printed.
TEST(ReviewCommand, FollowsOnlyLinksThatStayInsideTheProject) {
  GateVault gate;
  stdfs::remove_all(gate.file("proposals"));
  // The target lies inside the project, under p/kept, so the link is followed.
  gate.vault.dir().write("p/kept/prop_a.json", R"({"proposal_id": "prop_a", "status": "pending"})");
  stdfs::create_directories(gate.file("proposals"));
  stdfs::create_symlink(gate.file("kept/prop_a.json"), gate.file("proposals/prop_a.json"));
  const Json listed = gate.json_of("review");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["proposal_id"], "prop_a");

  // Written in the vault's own folder, outside project p, so a link to it must fail the listing.
  const stdfs::path outside = gate.vault.dir().write("outside.json", R"({"proposal_id": "x", "status": "pending"})");
  stdfs::create_symlink(outside, gate.file("proposals/prop_b.json"));
  const auto r = gate.truth("review");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("refusing a path that leads outside the project"), std::string::npos) << r.err;
}

// Thousands of proposals are read one at a time: the run's peak memory is
// that of a short listing, not of the 20 MB of proposals.
TEST(ReviewCommand, MemoryDoesNotGrowWithTheProposals) {
  GateVault gate;
  const auto [few, few_kib] = gate.vault.run_measuring_memory({"truth", "review", "--project", "p", "--all"});
  ASSERT_EQ(few.status, 0) << few.err;
  // 5000 files of about 4 KB each make roughly 20 MB of proposals.
  const std::string padding(4000, 'x');
  constexpr int kProposals = 5000;
  for (int i = 0; i < kProposals; ++i) {
    // Numbers from 100000 keep every id the same length, so code-point order matches numeric
    // order: prop_100000 first, prop_104999 last.
    const std::string id = "prop_" + std::to_string(100000 + i);
    // Odd i are pending, so 2500 of the 5000 match the default filter.
    const std::string status = i % 2 ? "pending" : "approved";
    gate.vault.dir().write("p/proposals/" + id + ".json",
                           json::pretty(Json{{"proposal_id", id}, {"status", status}, {"notes", padding}}) + "\n");
  }
  const auto [many, many_kib] = gate.vault.run_measuring_memory({"truth", "review", "--project", "p", "--all"});
  ASSERT_EQ(many.status, 0) << many.err;
  const Json listed = json::parse(many.out);
  ASSERT_EQ(listed.size(), std::size_t{kProposals});
  EXPECT_EQ(listed[0]["proposal_id"], "prop_100000");
  EXPECT_EQ(listed[kProposals - 1]["proposal_id"], "prop_" + std::to_string(100000 + kProposals - 1));
  // The memory bound is checked only without AddressSanitizer.
  if (!mirn::testing::kAddressSanitized) {
    // Growth over the run with no padded proposals must stay under 8 MiB.
    EXPECT_LT(many_kib - few_kib, 8 * 1024) << few_kib << " KiB for none, " << many_kib << " KiB for " << kProposals;
  }
  EXPECT_EQ(gate.json_of("review").size(), std::size_t{kProposals / 2});
}

TEST(RejectCommand, ClosesAPendingProposalOnce) {
  GateVault gate;
  // Snapshot of the tree, compared after the rejection to show it is untouched.
  const std::string tree = gate.tree();
  const std::string id = gate.propose(packet_for("ep_1"));
  const std::string packet = read_file(gate.file("inbox/evidence/ep_1.json"));

  const Json rejected = gate.json_of("reject", {id, "--rejected-by", "nonna"});
  EXPECT_EQ(rejected["status"], "rejected");
  EXPECT_EQ(rejected["approved_by"], nullptr);
  // rejected_by is appended after the existing members, so it is the last.
  EXPECT_EQ(rejected.back(), "nonna");
  // The file matches the printed proposal exactly.
  EXPECT_EQ(read_file(gate.file("proposals/" + id + ".json")), json::pretty(rejected) + "\n");
  EXPECT_EQ(gate.tree(), tree);
  EXPECT_EQ(read_file(gate.file("inbox/evidence/ep_1.json")), packet);

  // A rejected proposal is no longer pending, so a second rejection fails with its status quoted.
  const auto again = gate.truth("reject", {id});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "proposal " + id + " is not pending (status='rejected')\n");
  EXPECT_EQ(again.out, "");
  // Without --rejected-by the name recorded is "human".
  EXPECT_EQ(gate.json_of("reject", {gate.propose(packet_for("ep_2"))})["rejected_by"], "human");
}

TEST(ProposalIdentifiers, RefusedBeforeAnyFileIsRead) {
  GateVault gate;
  gate.accept(packet_for("ep_1"));
  const std::string packet = read_file(gate.file("inbox/evidence/ep_1.json"));
  // Files that look like proposals from outside the proposals' own naming.
  gate.vault.dir().write("p/proposals/prop_other.json",
                         R"({"proposal_id": "prop_mine", "xref": "@I1@", "status": "pending"})");
  // A packet's body has no proposal_id, so it cannot match its own file name.
  gate.vault.dir().write("p/proposals/prop_dressed.json", json::pretty(packet_for("ep_d")));
  gate.vault.dir().write("p/proposals/prop_list.json", "[]");
  const std::string dir = gate.file("proposals").string();
  const struct {
    std::string id, err;
  } cases[] = {
      {"../inbox/evidence/ep_1", "invalid proposal_id: '../inbox/evidence/ep_1'"},
      {"prop_", "invalid proposal_id: 'prop_'"},
      {"prop_a-b", "invalid proposal_id: 'prop_a-b'"},
      {"prop_a/../../x", "invalid proposal_id: 'prop_a/../../x'"},
      {"ep_1", "invalid proposal_id: 'ep_1'"},
      {"prop_none", "proposal not found: prop_none"},
      {"prop_other", "invalid proposal file: " + dir + "/prop_other.json"},
      {"prop_dressed", "invalid proposal file: " + dir + "/prop_dressed.json"},
      {"prop_list", "invalid proposal file: " + dir + "/prop_list.json"},
  };
  // Both commands must refuse the same ids with the same messages.
  for (const std::string command : {"approve", "reject"}) {
    for (const auto& c : cases) {
      const auto r = gate.truth(command, {c.id});
      EXPECT_EQ(r.status, 1) << command << " " << c.id;
      EXPECT_EQ(r.err, c.err + "\n") << command << " " << c.id;
    }
  }
  // The mismatched file's inner id was never used to save a file.
  EXPECT_FALSE(stdfs::exists(gate.file("proposals/prop_mine.json")));
  // The path-climbing id did not touch the packet.
  EXPECT_EQ(read_file(gate.file("inbox/evidence/ep_1.json")), packet);
}

}  // namespace
}  // namespace mirn::truth
