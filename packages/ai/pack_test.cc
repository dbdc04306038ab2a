/*
 * Checks the context pack against a temporary vault that has one project, "p". The tests cover the
 * empty sections of a new project, people lines and their cap, proposals, packets and intake,
 * stripping of every field, failure on damaged input, atomic writes under injected I/O faults, and
 * destinations that are refused. Most checks read a section through section_of, which depends on
 * the blank lines that build_context_pack puts around each section's body.
 */
#include "ai/pack.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/clock.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"
#include "common/text.h"
#include "intake/manifest.h"
#include "strip/stripper.h"
#include "truth/gate_testing.h"
#include "truth/packets.h"
#include "vault/secrets.h"

namespace mirn::ai {
namespace {

using mirn::testing::lines_of;
using mirn::testing::read_file;
using mirn::testing::TempVault;
using truth::testing::packet_for;
namespace stdfs = std::filesystem;

// A 900-series number, stored as a secret in one test and written raw in others.
constexpr const char* kSsn = "900-12-3456";

struct PackVault {
  PackVault() { vault.create_project("p"); }
  Project project() const { return handle.project("p"); }
  void set_tree(const std::string& text) const { vault.dir().write("p/gedcom/truth.ged", text); }
  std::string pack() const { return build_context_pack(project()); }

  TempVault vault;
  // handle is declared after vault, so it is built from a vault that already exists.
  Vault handle = vault.handle();
};

// The lines of a pack between a heading and the next blank line.
std::vector<std::string> section_of(const std::string& pack, const std::string& heading) {
  const std::vector<std::string> lines = lines_of(pack);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "## " + heading) continue;
    for (std::size_t j = i + 2; j < lines.size() && !lines[j].empty(); ++j) out.push_back(lines[j]);
    break;
  }
  return out;
}

// Builds a tree of n people, @I1@ to @In@, each with the name "Pn /X/".
std::string persons(int n) {
  std::string ged = "0 HEAD\n1 CHAR UTF-8\n";
  for (int i = 1; i <= n; ++i) ged += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) + " /X/\n";
  return ged + "0 TRLR\n";
}

// A new project has an empty tree, so the people section shows "*(empty tree)*" and not the
// message for a missing file.
TEST(ContextPack, NewProjectHasEverySectionEmpty) {
  PackVault v;
  const std::string pack = v.pack();
  EXPECT_EQ(section_of(pack, "People (from truth.ged)"), std::vector<std::string>{"*(empty tree)*"});
  EXPECT_EQ(section_of(pack, "Pending proposals (Approve queue)"), std::vector<std::string>{"*(none pending)*"});
  EXPECT_EQ(section_of(pack, "Evidence packets (inbox)"), std::vector<std::string>{"*(no evidence packets)*"});
  EXPECT_EQ(section_of(pack, "Intake (files in vault)"), std::vector<std::string>{"*(empty intake)*"});
  const std::vector<std::string> lines = lines_of(pack);
  EXPECT_EQ(lines[0], "# Mirn AI context pack");
  EXPECT_EQ(lines[2], "- **Generated:** " + clock::local_date(std::time(nullptr)));
  EXPECT_EQ(lines[5], "- **Pack path project dir:** `" + v.vault.project("p").string() + "`");
  EXPECT_EQ(section_of(pack, "Suggested next commands (operator)"),
            (std::vector<std::string>{"```bash", "mirn truth review --project p", "mirn playbook plan --project p",
                                      "mirn tint annotate --mode mock \"…\"", "# After human review only:",
                                      "# mirn truth approve --project p <proposal_id>", "```"}));
  // Line [2] is the third line after the heading's blank line: the representable line.
  EXPECT_EQ(section_of(pack, "Structural abstention (K287)")[2],
            "representable=False — kernel has no matching key for act (structural abstention — K287)");
  ASSERT_GE(pack.size(), 2u);
  EXPECT_EQ(pack.back(), '\n');
  // The pack ends in one LF, not two.
  EXPECT_NE(pack[pack.size() - 2], '\n');
}

TEST(ContextPack, PeopleLines) {
  PackVault v;
  // With truth.ged removed, the people section shows the message for a missing file.
  stdfs::remove(v.vault.project("p") / "gedcom/truth.ged");
  EXPECT_EQ(section_of(v.pack(), "People (from truth.ged)"),
            std::vector<std::string>{"*(no truth.ged yet — import a GEDCOM or approve finds first)*"});

  // Only the first BIRT counts; a fact with neither date nor place is left out;
  // an occupation's own value is not shown; names keep their slashes.
  v.set_tree(
      "0 HEAD\n0 @I1@ INDI\n1 NAME  Maria /Rossi/ \n1 BIRT\n2 PLAC Napoli\n1 BIRT\n2 DATE 1901\n"
      "1 DEAT\n2 NOTE x\n1 OCCU farmer\n2 DATE 1920\n2 PLAC Bari\n0 INDI\n1 NAME\n0 TRLR\n");
  // The second INDI has no xref and an empty NAME, so it shows as "- `?` (unnamed)".
  EXPECT_EQ(section_of(v.pack(), "People (from truth.ged)"),
            (std::vector<std::string>{"- `@I1@` Maria /Rossi/", "  - BIRT: Napoli", "  - OCCU: 1920, Bari",
                                      "- `?` (unnamed)"}));

  v.set_tree(persons(41));
  const std::vector<std::string> lines = section_of(v.pack(), "People (from truth.ged)");
  // 40 listed people plus one "more" line.
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[39], "- `@I40@` P40 /X/");
  EXPECT_EQ(lines[40], "- … (1 more not listed)");
}

TEST(ContextPack, ProposalPacketAndIntakeLines) {
  PackVault v;
  const Project p = v.project();
  // 27 packets against a cap of 25 leave 2 for the "more" line.
  for (int i = 0; i < 27; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "ep_%02d", i);
    // The first packet has an empty fact, so it shows fact=NOTE.
    Json packet = packet_for(id, "@I" + std::to_string(i) + "@", i == 0 ? "" : "BIRT");
    packet["person_refs"] = Json::array({"@I1@", "@I2@", "@I3@", "@I4@", "@I5@"});
    // The transcript is trimmed at both ends, but its inner LF stays.
    if (i == 1) packet["claim"]["transcript"] = "  Nata a Napoli\n1921  ";
    truth::accept_evidence_packet(p, packet);
  }
  // prop_c is approved and does not appear. prop_d's fact is a string and shows "?" for its tag.
  const Json proposals[] = {
      {{"proposal_id", "prop_a"},
       {"xref", "@I1@"},
       {"fact", {{"tag", "BIRT"}, {"date", " 1901 "}, {"place", "Bari"}}},
       {"status", "pending"}},
      {{"proposal_id", "prop_b"}, {"fact", {{"date", nullptr}, {"place", ""}}}, {"status", "pending"}},
      {{"proposal_id", "prop_c"}, {"xref", "@I3@"}, {"fact", {{"tag", "DEAT"}}}, {"status", "approved"}},
      {{"proposal_id", "prop_d"}, {"xref", "@I4@"}, {"fact", "odd"}, {"status", "pending"}},
  };
  for (const Json& proposal : proposals) {
    v.vault.dir().write("p/proposals/" + proposal["proposal_id"].get<std::string>() + ".json", json::pretty(proposal));
  }
  Json manifest = intake::Manifest("p").to_json();
  // Even indexes are images (16), index 3 is a pdf, and the other 15 odd indexes have no kind and
  // count as text.
  for (int i = 0; i < 32; ++i) {
    Json item = {{"sha256", std::string(64, 'a')}, {"filename", " scan" + std::to_string(i) + ".png "}};
    if (i % 2 == 0) item["kind"] = "image";
    if (i == 3) item["kind"] = "pdf";
    manifest["items"].push_back(item);
  }
  v.vault.dir().write("p/intake-manifest.json", json::pretty(manifest));

  const std::string pack = v.pack();
  EXPECT_EQ(section_of(pack, "Pending proposals (Approve queue)"),
            (std::vector<std::string>{"- `prop_a` @I1@ **BIRT** — 1901 · Bari", "- `prop_b` ? **?**",
                                      "- `prop_d` @I4@ **?**"}));
  const std::vector<std::string> packets = section_of(pack, "Evidence packets (inbox)");
  // 25 packet lines, plus the transcript on two lines, plus the "more" line.
  ASSERT_EQ(packets.size(), 28u);  // 25 packets, a transcript of two lines, the more line
  EXPECT_EQ(packets[0], "- `ep_00` portal=htr fact=NOTE refs=[@I1@, @I2@, @I3@, @I4@]");
  EXPECT_EQ(packets[1], "- `ep_01` portal=htr fact=BIRT refs=[@I1@, @I2@, @I3@, @I4@]");
  EXPECT_EQ(packets[2], "  - transcript: Nata a Napoli");
  EXPECT_EQ(packets[3], "1921");
  EXPECT_EQ(packets.back(), "- … (2 more)");
  const std::vector<std::string> intake = section_of(pack, "Intake (files in vault)");
  ASSERT_EQ(intake.size(), 32u);
  EXPECT_EQ(intake[0], "- totals: {'image': 16, 'pdf': 1, 'text': 15} (32 files)");
  EXPECT_EQ(intake[1], "- image: `scan0.png`");
  EXPECT_EQ(intake[2], "- text: `scan1.png`");
  EXPECT_EQ(intake.back(), "- … (2 more)");
}

TEST(ContextPack, EveryFieldIsStrippedAndTokensSurviveTheWholeTextPass) {
  PackVault v;
  const Project p = v.project();
  // add_secret returns the entry's id, and the expected token is built from that id and the last
  // four digits.
  const std::string id = vault::add_secret(p, "@I1@", "ssn", kSsn, "pw");
  const std::string token = strip::format_ssn_token(id, "3456");
  // Both the dashed number and the nine-digit form must be replaced.
  v.set_tree(
      "0 HEAD\n0 @I1@ INDI\n1 NAME Ada 900-12-3456 /R/\n1 BIRT\n2 DATE 900-12-3456\n2 PLAC Roma 900123456\n0 TRLR\n");
  Json packet = packet_for("ep_1");
  // The number ends before the cut and its token does not: stripped before the cut, the token
  // keeps six characters of its identifier, too few to read as a number in the whole-text pass.
  packet["claim"]["transcript"] = std::string(388, 'x') + " " + kSsn + " and more";
  truth::accept_evidence_packet(p, packet);
  v.vault.dir().write("p/proposals/prop_1.json",
                      json::pretty(Json{{"proposal_id", "prop_1 900-12-3456"},
                                        {"xref", "@I1@"},
                                        {"fact", {{"tag", "BIRT"}, {"date", kSsn}, {"place", "x"}}},
                                        {"status", "pending"}}));
  Json manifest = intake::Manifest("p").to_json();
  manifest["items"].push_back({{"sha256", "a"}, {"filename", "ssn-900-12-3456.txt"}, {"kind", "text"}});
  v.vault.dir().write("p/intake-manifest.json", json::pretty(manifest));

  const std::string pack = v.pack();
  // Neither form of the number may appear anywhere in the pack.
  for (const char* full : {kSsn, "900123456"}) EXPECT_EQ(pack.find(full), std::string::npos) << full;
  EXPECT_EQ(section_of(pack, "People (from truth.ged)")[0], "- `@I1@` Ada " + token + " /R/");
  EXPECT_EQ(section_of(pack, "People (from truth.ged)")[1], "  - BIRT: " + token + ", Roma " + token);
  const std::string transcript = section_of(pack, "Evidence packets (inbox)")[1];
  const std::string expected = std::string(388, 'x') + " " + token + " and more";
  EXPECT_EQ(transcript, "  - transcript: " + text::prefix(expected, MAX_TRANSCRIPT));
  EXPECT_EQ(section_of(pack, "Pending proposals (Approve queue)")[0],
            "- `prop_1 " + token + "` @I1@ **BIRT** — " + token + " · x");
  EXPECT_EQ(section_of(pack, "Intake (files in vault)")[1], "- text: `ssn-" + token + ".txt`");
}

// Each damaged file makes write_context_pack fail with the parse error, before ai/ is created.
TEST(ContextPack, DamagedInputFailsTheWholePack) {
  const struct {
    const char* name;
    const char* file;
    const char* bytes;
    const char* message;
  } cases[] = {
      {"tree", "p/gedcom/truth.ged", "0 HEAD\nnot a line\n", "invalid GEDCOM line: 'not a line'"},
      {"proposal", "p/proposals/prop_x.json", "{not json", "parse error at line 1"},
      {"packet", "p/inbox/evidence/ep_x.json", "{\"packet_id\": \"ep_x\"}", "missing"},
  };
  for (const auto& c : cases) {
    PackVault v;
    v.vault.dir().write(c.file, c.bytes);
    const std::string message = mirn::testing::failure_of([&] { write_context_pack(v.project()); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    EXPECT_FALSE(stdfs::exists(v.vault.project("p") / "ai")) << c.name;
  }
  // An unknown project fails with NotFoundError's message.
  TempVault empty;
  EXPECT_EQ(mirn::testing::failure_of([&] { build_context_pack(empty.handle().project("nosuch")); }),
            "project not found: nosuch");
}

TEST(ContextPack, WritesAtomicallyAndKeepsTheEarlierPackOnFailure) {
  PackVault v;
  const stdfs::path first = write_context_pack(v.project());
  EXPECT_EQ(first, v.vault.project("p") / ("ai/context-pack-" + clock::local_date(std::time(nullptr)) + ".md"));
  const std::string before = read_file(first);
  v.set_tree(persons(2));
  // Each fault operation fails once on its first use, except append. Every fault must surface as
  // IoError and leave the earlier pack byte for byte.
  for (const auto op : testing::FaultEnv::kOps) {
    if (op == testing::FaultEnv::Op::kAppend) continue;
    testing::FaultEnv faults;
    faults.fail_nth(op, 1);
    const Vault handle = v.vault.handle(faults);
    EXPECT_THROW(write_context_pack(handle.project("p")), IoError);
    EXPECT_EQ(read_file(first), before);
  }
  // A second pack of the day replaces the first.
  EXPECT_EQ(write_context_pack(v.project()), first);
  EXPECT_NE(read_file(first), before);
  // Only one file remains in ai/: no temporary file is left over from the failed writes.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(first.parent_path()), stdfs::directory_iterator()), 1);
}

TEST(ContextPack, DestinationsInsideProjectFoldersAreRefused) {
  PackVault v;
  v.vault.create_project("q");
  const stdfs::path p = v.vault.project("p");
  stdfs::create_directories(p / "ai");
  // ai/tree points into gedcom/, and ai/pack.md is a relative link to truth.ged. Both must be
  // judged by where they lead.
  stdfs::create_symlink(p / "gedcom", p / "ai/tree");
  stdfs::create_symlink("../gedcom/truth.ged", p / "ai/pack.md");
  const std::string tree = read_file(p / "gedcom/truth.ged");
  const struct {
    stdfs::path out;
    stdfs::path folder;
  } refused[] = {
      {p / "gedcom/truth.ged", p}, {p / "notes.md", p},   {p / "ai", p},
      {p / "ai/tree/x.md", p},     {p / "ai/pack.md", p}, {v.vault.project("q") / "ai/x.md", v.vault.project("q")},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(mirn::testing::failure_of([&] { write_context_pack(v.project(), c.out); }),
              "refusing to write the pack inside project folder " + c.folder.string() + ": " + c.out.string());
  }
  // The refused writes through the links left truth.ged and the link itself as they were.
  EXPECT_EQ(read_file(p / "gedcom/truth.ged"), tree);
  EXPECT_TRUE(stdfs::is_symlink(p / "ai/pack.md"));
  // The project's own ai/ folder, other folders of the vault and places outside it are fine.
  const mirn::testing::TempDir elsewhere;
  // packs/ under the vault root has no project file, so it is not a project folder.
  for (const stdfs::path& fine : {p / "ai/sub/pack.md", v.vault.root() / "packs/p.md", elsewhere.path() / "x.md"}) {
    EXPECT_EQ(write_context_pack(v.project(), fine), fine);
    EXPECT_NE(read_file(fine).find("# Mirn AI context pack"), std::string::npos);
  }
}

}  // namespace
}  // namespace mirn::ai
