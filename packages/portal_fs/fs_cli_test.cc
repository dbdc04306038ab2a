/*
 * Runs the `portal fs run` command end to end on a temporary vault with project "p". Each test
 * writes task files through the fixture, runs the command, and then checks exit status, stderr,
 * the summary line, the JSON that follows it and the packet file in inbox/evidence. The tests
 * cover cassette output and budget reporting, how hits are chosen, the live stub and its switch,
 * and the failing inputs that must leave the inbox empty.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "common/json.h"
#include "common/testing/harness.h"
#include "portal_fs/fs.h"

namespace mirn::portal {
namespace {

using testing::RunResult;
using testing::TempVault;
namespace stdfs = std::filesystem;

class PortalFsCli : public ::testing::Test {
 protected:
  TempVault vault;
  // Each test gets a fresh vault with project "p" already made.
  void SetUp() override { vault.create_project("p"); }
  std::string task(const Json& value) const {
    // The counter gives every call its own tasks/tN.json, so tasks in one test never overwrite
    // each other.
    return vault.dir().write("tasks/t" + std::to_string(++n_) + ".json", value.dump()).string();
  }
  RunResult run(const std::string& task_path, const std::vector<std::string>& extra = {},
                const testing::RunOptions& options = {}) const {
    std::vector<std::string> args = {"portal", "fs", "run", "--project", "p", "--task", task_path};
    args.insert(args.end(), extra.begin(), extra.end());
    // extra is appended after --task, for flags such as --mode and --json. options carries
    // environment changes.
    return vault.run(args, options);
  }
  std::size_t packets() const {
    const stdfs::path inbox = vault.project("p") / "inbox/evidence";
    if (!stdfs::exists(inbox)) return 0;
    // Counts entries in the inbox. A missing folder counts as 0, so failing runs need not create
    // it.
    return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(inbox), stdfs::directory_iterator()));
  }
  static Json fs_task(Json extra = Json::object()) {
    Json t{{"task_id", "task_fs_0000abcd"}, {"portal", "fs"}, {"query", {{"name", ""}}}, {"person_refs", {"@I1@"}}};
    // update replaces whole top-level keys, so a given "query" or "budget" replaces the base one.
    t.update(extra);
    return t;
  }

 private:
  // Mutable so that the const task() helper can advance it.
  mutable int n_ = 0;
};

TEST_F(PortalFsCli, CassetteRunLandsOnePacketAndReportsTheBudget) {
  // max_minutes is given as the text "10" and is accepted. One request against a cap of 1 passes
  // because the single charge is within the limit.
  const RunResult r = run(task(fs_task({{"budget", {{"max_requests", 1}, {"max_minutes", "10"}}},
                                        {"output_dir", "elsewhere"},
                                        {"query", {{"name", ""}, {"place_hint", "Bari, Puglia"}}}})),
                          {"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --json, stdout is the summary line followed by the pretty JSON, so the split happens at
  // the first newline.
  const std::string first = r.out.substr(0, r.out.find('\n'));
  const Json result = json::parse(r.out.substr(r.out.find('\n') + 1));
  // The place hint "Bari, Puglia" yields the town "bari", which picks a hit that has its own ark.
  EXPECT_EQ(first, "fs mode=cassette task=task_fs_0000abcd packet=" + result["packet_id"].get<std::string>() +
                       " ark=https://example.org/ark:/61903/1:1:SYN1-0002 → " +
                       result["packet_path"].get<std::string>());
  EXPECT_EQ(result["output_dir"], "elsewhere");
  EXPECT_EQ(result["budget"]["requests"], 1);
  EXPECT_EQ(result["budget"]["max_requests"], 1);
  const stdfs::path packet_path = result["packet_path"].get<std::string>();
  EXPECT_EQ(packet_path.parent_path(), vault.project("p") / "inbox/evidence");
  const Json packet = json::parse(testing::read_file(packet_path));
  // The claim's place is the hit's fuller place, not the query's hint.
  EXPECT_EQ(packet["claim"]["place"], "Bari, Puglia, Italia");
  EXPECT_EQ(packet["claim"]["date"], "1893");
  EXPECT_EQ(packet["person_refs"], Json::array({"@I1@"}));
  // That hit has no record_type, so the packet holds null.
  EXPECT_EQ(packet["familysearch"]["record_type"], nullptr);
  EXPECT_TRUE(packet["cassette"].get<bool>());
  // Only live runs add budget_spent to the packet.
  EXPECT_FALSE(packet.contains("budget_spent"));
}

TEST_F(PortalFsCli, HitChoiceAndDefaults) {
  // Without name or place the first hit; a hit without collection says "record".
  struct Case {
    Json query;
    std::string ark, note_end;
  };
  // The first case matches by name a hit with no ark and no collection, so both fallbacks show.
  // The second has an empty name and a place whose first part is empty, so it falls back to the
  // first hit. The third matches no name but finds a hit by place hint, and that hit also lacks an
  // ark and a collection.
  const Case cases[] = {
      {{{"name", "giuseppe"}}, "cassette://fs/task_fs_0000abcd", "synthetic record"},
      {{{"name", ""}, {"place", " , Bari"}},
       "https://example.org/ark:/61903/1:1:SYN1-0001",
       "synthetic Italia, Stato Civile (synthetic)"},
      {{{"name", "Nobody"}, {"place_hint", "Caltanissetta"}}, "cassette://fs/task_fs_0000abcd", "synthetic record"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(task(fs_task({{"query", c.query}})), {"--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json result = json::parse(r.out.substr(r.out.find('\n') + 1));
    EXPECT_EQ(result["ark"], c.ark) << c.query;
    const Json packet = json::parse(testing::read_file(result["packet_path"].get<std::string>()));
    EXPECT_TRUE(packet["claim"]["note"].get<std::string>().ends_with(c.note_end)) << packet["claim"];
  }
}

TEST_F(PortalFsCli, LiveModeIsTheStubAndTheSwitchOnlyRenamesIt) {
  for (const auto& [value, mode] :
       std::vector<std::pair<std::string, std::string>>{{"1", "live_blocked"}, {"True", "live_stub"}}) {
    const RunResult r = run(task(fs_task()), {"--mode", "live", "--json"}, {.env = {{"MIRN_FS_LIVE", value}}});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json result = json::parse(r.out.substr(r.out.find('\n') + 1));
    EXPECT_EQ(result["mode"], "live");
    EXPECT_EQ(result["client_mode"], mode);
    const Json packet = json::parse(testing::read_file(result["packet_path"].get<std::string>()));
    EXPECT_EQ(packet["mode"], mode);
    EXPECT_FALSE(packet["cassette"].get<bool>());
    // The familysearch block must still begin with person_id after compat_review_url has been
    // added to it.
    EXPECT_EQ(packet["familysearch"].items().begin().key(), "person_id");
    EXPECT_EQ(packet["familysearch"]["compat_review_url"], result["compat_review_url"]);
    // The single charge made before the stub was asked is recorded in the stored packet.
    EXPECT_EQ(packet["budget_spent"]["requests"], 1);
    EXPECT_TRUE(packet["claim"]["note"].get<std::string>().starts_with("FamilySearch " + mode + " for "));
  }
  // An override of the review address reaches the result.
  const RunResult r = run(task(fs_task()), {"--mode", "live", "--json"},
                          {.env = {{"MIRN_FS_COMPAT_REVIEW_URL", "https://example.org/review"}}});
  EXPECT_EQ(json::parse(r.out.substr(r.out.find('\n') + 1))["compat_review_url"], "https://example.org/review");
}

TEST_F(PortalFsCli, BadTasksFailWithTheirMessagesAndWriteNothing) {
  const std::string fifo = (vault.dir().path() / "fifo").string();
  // A FIFO is not a regular task file and is reported as not found.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string task_path;
    int status;
    std::string err;
  };
  const std::string missing = (vault.dir().path() / "none.json").string();
  const std::string no_id = task(Json{{"portal", "fs"}});
  // Task-shape errors exit 1 and budget errors exit 2. max_requests -1 is accepted as a whole
  // number and fails at the first charge as 0/-1. max_minutes 0 fails at the check as 0.00/0.
  // Non-whole values and null are rejected when the task is read. An empty path is caught by the
  // CLI guard.
  const Case cases[] = {
      {missing, 1, "task file not found: " + missing + "\n"},
      {fifo, 1, "task file not found: " + fifo + "\n"},
      {task(Json::array()), 1, "task must be a dict, Task, or path to task.json\n"},
      {task(fs_task({{"portal", "antenati"}})), 1, "task portal must be fs, got 'antenati'\n"},
      {task(Json{{"task_id", "x"}}), 1, "task portal must be fs, got None\n"},
      {no_id, 1, "task file has no task_id: " + no_id + "\n"},
      {task(fs_task({{"budget", {{"max_requests", 0}}}})), 2, "error: budget exceeded: max_requests exceeded (0/0)\n"},
      {task(fs_task({{"budget", {{"max_requests", -1}}}})), 2,
       "error: budget exceeded: max_requests exceeded (0/-1)\n"},
      {task(fs_task({{"budget", {{"max_minutes", 0}}}})), 2, "error: budget exceeded: max_minutes exceeded (0.00/0)\n"},
      {task(fs_task({{"budget", {{"max_requests", 5.5}}}})), 1,
       "task budget max_requests must be a whole number, got 5.5\n"},
      {task(fs_task({{"budget", {{"max_minutes", "x"}}}})), 1,
       "task budget max_minutes must be a whole number, got 'x'\n"},
      {task(fs_task({{"budget", {{"max_minutes", nullptr}}}})), 1,
       "task budget max_minutes must be a whole number, got None\n"},
      {"", 1, "error: --task is required (path to task.json)\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.task_path);
    EXPECT_EQ(r.status, c.status) << c.task_path;
    EXPECT_EQ(r.err, c.err) << c.task_path;
  }
  const stdfs::path bad_json = vault.dir().write("tasks/bad.json", "{not json");
  // Malformed JSON in a task file also ends with status 1.
  EXPECT_EQ(run(bad_json.string()).status, 1);
  // None of the failing runs above wrote a packet.
  EXPECT_EQ(packets(), 0u);
  // A valid task on a missing project reaches the project check and fails there.
  const RunResult missing_project = vault.run({"portal", "fs", "run", "--project", "nope", "--task", task(fs_task())});
  EXPECT_EQ(missing_project.status, 1);
  EXPECT_EQ(missing_project.err, "project not found: nope\n");
}

}  // namespace
}  // namespace mirn::portal
