/*
 * Drives the playbook commands end to end through a temporary vault, checking planning, portal
 * filters, repeated plans, cassette runs and the refusal of live modes. The PlaybookCli fixture
 * creates project p before each test; write_tree replaces its truth.ged, and plan runs plan --json
 * and parses stdout. Other tests call write_cassette_packet and run_cassettes directly on a
 * project handle, one of them through a fault environment that fails the nth rename. The last test
 * walks every .ged file in the gedcom test data and compares the planned people with the first
 * five person lines it finds on its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "common/errors.h"
#include "common/json.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"
#include "playbook/tasks.h"

namespace mirn::playbook {
namespace {

using testing::RunResult;
using testing::TempVault;
namespace stdfs = std::filesystem;

class PlaybookCli : public ::testing::Test {
 protected:
  TempVault vault;
  void SetUp() override { vault.create_project("p"); }
  stdfs::path project() const { return vault.project("p"); }
  void write_tree(const std::string& text) const {
    std::ofstream(project() / "gedcom/truth.ged", std::ios::binary) << text;
  }
  // EXPECT rather than ASSERT, so a nonzero status is reported and whatever stdout held is still
  // parsed.
  Json plan(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"playbook", "plan", "--project", "p", "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = vault.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
  }
  static std::vector<std::string> portals(const Json& tasks) {
    std::vector<std::string> out;
    for (const Json& t : tasks) out.push_back(t["portal"].get<std::string>());
    return out;
  }
};

// With no person in the tree, planning falls back to one @UNKNOWN@ person and yields fs, ancestry
// and htr, with no antenati task.
TEST_F(PlaybookCli, EmptyProjectPlansThreeTasksForTheUnknownPerson) {
  const RunResult r = vault.run({"playbook", "plan", "--project", "p", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "planned 3 tasks → " + (project() / "playbook/tasks").string() + "\n");
  const Json tasks = json::parse(r.out);
  EXPECT_EQ(portals(tasks), (std::vector<std::string>{"fs", "ancestry", "htr"}));
  // A portal abbreviation, then 8 lowercase hex digits. There is no "ant" here because this plan
  // holds no antenati task.
  const std::regex id_shape("task_(fs|anc|htr)_[0-9a-f]{8}");
  for (const Json& t : tasks) {
    EXPECT_TRUE(std::regex_match(t["task_id"].get<std::string>(), id_shape)) << t.dump();
    EXPECT_EQ(t["person_refs"], Json::array({"@UNKNOWN@"}));
    EXPECT_EQ(t["query"]["name"], "Unknown");
    // The same 5 and 10 that task_from_json uses when a budget is missing.
    EXPECT_EQ(t["budget"], (Json{{"max_requests", 5}, {"max_minutes", 10}}));
    EXPECT_EQ(t["output_dir"], "inbox/evidence");
    // Each task file holds exactly the task, pretty with a final newline.
    const stdfs::path file = project() / "playbook/tasks" / (t["task_id"].get<std::string>() + ".json");
    EXPECT_EQ(testing::read_file(file), json::pretty(t) + "\n");
  }
  EXPECT_EQ(tasks[0]["query"]["comune_suggestion"], nullptr);
  EXPECT_TRUE(tasks[2]["query"]["no_llm_nas"].get<bool>());
}

// Seven people, but only five are planned, four portals each, giving 20 tasks. Task i belongs to
// person i/4+1 on portal i%4, so task 9 is @I3@ on antenati.
TEST_F(PlaybookCli, SevenPeoplePlanTheFirstFiveInTreeOrder) {
  std::string tree = "0 HEAD\n";
  for (int i = 1; i <= 7; ++i) {
    // Person i is born in 190i, so @I1@ has 1901, which the antenati query below must carry as a
    // number.
    tree += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME Given" + std::to_string(i) + " /Rossi/\n1 BIRT\n2 DATE 190" +
            std::to_string(i) + "\n2 PLAC Napoli\n";
  }
  write_tree(tree + "0 TRLR\n");
  const Json tasks = plan();
  ASSERT_EQ(tasks.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(tasks[i]["person_refs"][0], "@I" + std::to_string(i / 4 + 1) + "@");
    EXPECT_EQ(tasks[i]["portal"], (std::vector<std::string>{"fs", "antenati", "ancestry", "htr"}[i % 4]));
  }
  const Json& ant = tasks[1]["query"];
  EXPECT_EQ(ant["place"], "Napoli");
  EXPECT_EQ(ant["birth_year"], 1901);
  EXPECT_TRUE(ant["iiif_local_only"].get<bool>());
  for (const Json& link : ant["open_urls"]) EXPECT_EQ(link["ladder"], "stato_civile");
  for (const Json& link : tasks[2]["query"]["open_urls"]) {
    EXPECT_TRUE(link["ladder"].get<std::string>().starts_with("us")) << link.dump();
  }
  EXPECT_FALSE(tasks[0]["query"]["open_urls"].empty());
}

// Together the cases show that unknown names and empty items are dropped, spaces are trimmed, the
// planner's order wins, and a list with no known portal plans them all.
TEST_F(PlaybookCli, PortalListsFilterButNeverReorder) {
  write_tree("0 @I1@ INDI\n1 NAME Anna /Bianchi/\n1 BIRT\n2 PLAC Roma\n");
  struct Case {
    std::string portals;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"cassette", {"fs", "antenati", "ancestry", "htr"}},
      {"bogus, other", {"fs", "antenati", "ancestry", "htr"}},
      {" antenati ,bogus,,", {"antenati"}},
      {"htr,fs", {"fs", "htr"}},
  };
  for (const Case& c : cases) EXPECT_EQ(portals(plan({"--portals", c.portals})), c.want) << c.portals;
}

// Each plan writes new files under fresh ids, and only manifest.json is overwritten, hence the +1.
TEST_F(PlaybookCli, PlanningTwiceKeepsOldFilesAndTheManifestListsTheLast) {
  const Json first = plan();
  const Json second = plan();
  std::set<std::string> files;
  for (const auto& e : stdfs::directory_iterator(project() / "playbook/tasks")) files.insert(e.path().filename());
  EXPECT_EQ(files.size(), first.size() + second.size() + 1);
  const Json manifest = json::parse(testing::read_file(project() / "playbook/tasks/manifest.json"));
  EXPECT_EQ(manifest["project_id"], "p");
  // Only the length of the planned stamp is checked, so the test does not depend on the clock.
  EXPECT_EQ(manifest["planned"].get<std::string>().size(), 10u);
  Json ids = Json::array();
  for (const Json& t : second) ids.push_back(t["task_id"]);
  EXPECT_EQ(manifest["task_ids"], ids);
}

// A NAME without slashes and no BIRT gives no place and no year. That plans three tasks, sends fs
// to its fixed date, and turns the note into the stub text.
TEST_F(PlaybookCli, RunLandsOneCassettePacketPerTask) {
  write_tree("0 @I1@ INDI\n1 NAME Marco Rossi\n");
  const RunResult r = vault.run({"playbook", "run", "--project", "p"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "cassette run: 3 evidence packets in inbox/evidence/");
  std::map<std::string, Json> by_portal;
  // The groups capture portal, task id and packet path. The path ends in ep_cass_ plus 10 hex
  // digits, matching short_id("ep_cass_", 10).
  const std::regex row("  (\\w+) (task_\\w+) → (.*/ep_cass_[0-9a-f]{10}\\.json)");
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, row)) << line;
    const Json packet = json::parse(testing::read_file(m[3].str()));
    EXPECT_EQ(packet["task_id"], m[2].str());
    by_portal[m[1].str()] = packet;
  }
  ASSERT_EQ(by_portal.size(), 3u);
  const Json& fs = by_portal["fs"];
  EXPECT_EQ(fs["claim"], (Json{{"fact", "BIRT"},
                               {"date", "1920-03-12"},
                               {"place", ""},
                               {"note", "cassette stub for " + fs["task_id"].get<std::string>()}}));
  EXPECT_EQ(fs["source"]["kind"], "ark");
  EXPECT_EQ(fs["source"]["ref"], "cassette://fs/" + fs["task_id"].get<std::string>());
  // Pins how truth::MERGE_ALLOWED appears in the written packet.
  EXPECT_EQ(fs["merge"], "HUMAN_GATE_REQUIRED");
  EXPECT_EQ(fs["status"], "CANDIDATE");
  // True because the fs query carried a non-empty open_urls list even without a place.
  EXPECT_TRUE(fs["doctrine"]["find_layer"].get<bool>());
  EXPECT_EQ(by_portal["ancestry"]["claim"]["fact"], "RESI");
  EXPECT_EQ(by_portal["ancestry"]["claim"]["date"], "");
  EXPECT_TRUE(by_portal["ancestry"]["doctrine"]["no_ancestry_train"].get<bool>());
  EXPECT_EQ(by_portal["htr"]["claim"]["fact"], "EVEN");
  EXPECT_EQ(by_portal["htr"]["source"]["kind"], "paper");
  // The tree is never written.
  EXPECT_EQ(testing::read_file(project() / "gedcom/truth.ged"), "0 @I1@ INDI\n1 NAME Marco Rossi\n");
}

// The refusal must not depend on the project: an existing id and a missing id both get status 1
// and the same message, and no task folder appears.
TEST_F(PlaybookCli, RunRefusesLiveModesBeforeLookingAtTheProject) {
  for (const std::string project_id : {"p", "missing"}) {
    const RunResult r = vault.run({"playbook", "run", "--project", project_id, "--portals", "live"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: only --portals cassette supported in M5 (live adapters are M6–M9)\n");
  }
  EXPECT_FALSE(stdfs::exists(project() / "playbook/tasks"));
  // Plain plan still reads the project, so a missing one fails there.
  const RunResult missing = vault.run({"playbook", "plan", "--project", "missing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "project not found: missing\n");
}

// One task is reused with a new query per case. open_urls is a string, so it always comes out as
// an empty array. "18x0" and null give no year; antenati is not fs, so the date stays empty and
// the note has two spaces.
TEST(CassettePacket, ZeroPadsYearsAndNamesPlaceAndYear) {
  TempVault vault;
  vault.create_project("p");
  const Vault handle = vault.handle();
  const Project project = handle.project("p");
  Task task;
  task.task_id = "task_ant_0000abcd";
  task.portal = "antenati";
  task.person_refs = {"@I1@"};
  struct Case {
    Json year;
    std::string date, note;
  };
  const Case cases[] = {
      {987, "0987", "cassette practice — open browser URLs in query.open_urls; verify act for Roma 987 before Approve"},
      {"1890", "1890",
       "cassette practice — open browser URLs in query.open_urls; verify act for Roma 1890 before Approve"},
      {"18x0", "", "cassette practice — open browser URLs in query.open_urls; verify act for Roma  before Approve"},
      {nullptr, "", "cassette practice — open browser URLs in query.open_urls; verify act for Roma  before Approve"},
  };
  for (const Case& c : cases) {
    task.query = Json{{"place", "Roma"}, {"birth_year", c.year}, {"open_urls", "not a list"}};
    const Json packet = json::parse(testing::read_file(write_cassette_packet(project, task)));
    EXPECT_EQ(packet["claim"]["date"], c.date) << c.year;
    EXPECT_EQ(packet["claim"]["note"], c.note) << c.year;
    EXPECT_EQ(packet["open_urls"], Json::array());
    EXPECT_TRUE(packet["doctrine"]["antenati_local_only"].get<bool>());
  }
}

// A run that fails at any write (a full disk) leaves the task files, their
// manifest and the evidence inbox as they were before it.
TEST(CassetteRun, AFailureAtAnyWriteLeavesWhatWasThereBefore) {
  TempVault vault;
  vault.create_project("p");
  // This earlier run gives the rollback check real prior content to protect, not empty folders.
  run_cassettes(vault.handle().project("p"));  // an earlier run, whose files stay
  const auto files = [&] {
    std::map<std::string, std::string> found;
    for (const char* dir : {"playbook", "inbox/evidence"}) {
      for (const auto& e : stdfs::recursive_directory_iterator(vault.project("p") / dir)) {
        if (e.is_regular_file()) found[e.path().string()] = testing::read_file(e.path());
      }
    }
    return found;
  };
  const std::map<std::string, std::string> before = files();
  // The nth rename fails for n = 1, 2 and so on, and every failed run must leave the snapshot
  // unchanged. The first n at which the run succeeds must be 8, so a run performs exactly seven
  // renames.
  for (int n = 1;; ++n) {
    testing::FaultEnv env;
    env.fail_nth(testing::FaultEnv::Op::kRename, n);
    const Vault faulty = vault.handle(env);
    try {
      run_cassettes(faulty.project("p"));
    } catch (const IoError&) {
      EXPECT_EQ(files(), before) << "failed at rename " << n;
      continue;
    }
    // Three task files, three packets and the manifest could each have failed.
    EXPECT_EQ(n, 8);
    break;
  }
}

TEST(PlaybookSuite, EveryTreeOfTheSuitePlansItsFirstFivePeople) {
  const stdfs::path dir = testing::testdata("gedcom");
  const std::regex person_line("0 @I[0-9]+@ INDI[ \t]*");
  std::size_t trees = 0;
  for (const auto& entry : stdfs::directory_iterator(dir)) {
    if (entry.path().extension() != ".ged") continue;
    ++trees;
    TempVault vault;
    vault.create_project("p");
    stdfs::copy_file(entry.path(), vault.project("p") / "gedcom/truth.ged", stdfs::copy_options::overwrite_existing);
    const std::string text = testing::read_file(entry.path());
    std::vector<std::string> want;
    std::size_t start = 0;
    // A line split of its own, mirroring the scraper: CR, LF and CR LF each end a line, and at
    // most five person lines are kept.
    while (start <= text.size() && want.size() < 5) {
      std::size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      // This keeps both @ signs. For "0 @I12@ INDI" the second @ sits at index 6, so substr(2, 5)
      // gives "@I12@".
      if (std::regex_match(line, person_line)) want.push_back(line.substr(2, line.find('@', 3) - 1));
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
      start = end + 1;
    }
    // The same fallback the planner uses when a tree has no person.
    if (want.empty()) want.push_back("@UNKNOWN@");
    const RunResult r = vault.run({"playbook", "plan", "--project", "p", "--json"});
    ASSERT_EQ(r.status, 0) << entry.path() << r.err;
    const Json tasks = json::parse(r.out);
    // Five people at most, four portals each.
    EXPECT_LE(tasks.size(), 20u);
    std::vector<std::string> got;
    for (const Json& t : tasks) {
      const std::string ref = t["person_refs"][0].get<std::string>();
      // Consecutive tasks of one person collapse to a single entry, giving the people in plan
      // order.
      if (got.empty() || got.back() != ref) got.push_back(ref);
    }
    EXPECT_EQ(got, want) << entry.path();
  }
  // Guards against passing vacuously on a missing or empty data folder.
  EXPECT_GE(trees, 10u);
}

}  // namespace
}  // namespace mirn::playbook
