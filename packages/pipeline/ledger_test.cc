/*
 * Checks the ledger rules in two groups. Table-driven cases build jobs in memory with job_of,
 * which runs recompute_rollups, and compare roll-ups and post-retry states with expected rows.
 * Tests on the Ledger fixture work in a temporary vault with project p. They cover creating and
 * saving, member order across a load and save, the errors from load_job and list_jobs, listing
 * order, and failed saves through a failing env leaving the old file intact. In the expected rows,
 * an empty string marks an absent field, which reads as pending.
 */
#include "pipeline/ledger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/errors.h"
#include "common/regex.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"

namespace mirn::pipeline {
namespace {

namespace stdfs = std::filesystem;
using testing::failure_of;
using testing::keys_of;
using testing::TempVault;

// Three distinct 64-character digests. job_of hands them to rows in order, so a table may have at
// most three rows.
const std::string kShaA(64, 'a');
const std::string kShaB(64, 'b');
const std::string kShaC(64, 'c');

// A job document made in memory from rows of item states (extract,
// structure, index); a missing state is written as an absent member.
Job job_of(const std::vector<std::string>& stages, const std::vector<std::vector<std::string>>& rows) {
  Json items = Json::array();
  const std::string shas[] = {kShaA, kShaB, kShaC};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Json item = {{"sha256", shas[i]}, {"path", "p" + std::to_string(i)}};
    for (std::size_t s = 0; s < ALL_STAGES.size(); ++s) {
      // An empty cell leaves the member out, so cases can check that an absent state reads as
      // pending.
      if (!rows[i][s].empty()) item[std::string(stage_status_field(ALL_STAGES[s]))] = rows[i][s];
    }
    // Every item starts with an error so tests can tell which items a retry cleared.
    item["error"] = "boom";
    items.push_back(item);
  }
  Json stage_list = Json::array();
  for (const std::string& s : stages) stage_list.push_back(s);
  // Only the members from_json needs are set. Status and the roll-ups come from the recompute
  // below, and an empty stages list means all three.
  Job job =
      Job::from_json(Json{{"job_id", "pipe_x"}, {"project_id", "p"}, {"stages", stage_list}, {"items", items}}, "mem");
  recompute_rollups(job);
  return job;
}

// Reads all three fields through item_state whatever the job's stages, so absent fields come back
// as pending.
std::vector<std::string> states_of(const Json& item) {
  return {item_state(item, "extract"), item_state(item, "structure"), item_state(item, "index")};
}

// The cases trace precedence: a failed stage outranks a pending one ({ok, pending, failed} is
// failed). An item with nothing failed or pending is done even with an unknown state such as
// weird. While nothing is done or failed, pending items keep the job pending rather than running.
TEST(Rollups, StatusFromItemStates) {
  const struct {
    std::vector<std::string> stages;
    std::vector<std::vector<std::string>> rows;
    std::string status;
    std::vector<std::string> completed, failed;
  } cases[] = {
      {{}, {}, "completed", {}, {}},
      {{}, {{"ok", "skipped", "skipped"}}, "completed", {kShaA}, {}},
      {{}, {{"ok", "pending", "failed"}}, "failed", {}, {kShaA}},
      {{}, {{"ok", "", ""}, {"ok", "pending", "pending"}, {"ok", "pending", "pending"}}, "pending", {}, {}},
      {{}, {{"ok", "ok", "ok"}, {"ok", "pending", "pending"}}, "running", {kShaA}, {}},
      {{}, {{"failed", "failed", "failed"}, {"ok", "ok", "ok"}}, "partial", {kShaB}, {kShaA}},
      {{}, {{"failed", "ok", "ok"}, {"ok", "failed", "ok"}}, "failed", {}, {kShaA, kShaB}},
      // Only the job's own stages count.
      {{"extract"}, {{"ok", "pending", "failed"}}, "completed", {kShaA}, {}},
      {{"structure", "extract"}, {{"ok", "ok", "failed"}}, "completed", {kShaA}, {}},
      {{}, {{"ok", "ok", "weird"}}, "completed", {kShaA}, {}},
  };
  for (const auto& c : cases) {
    const Job job = job_of(c.stages, c.rows);
    EXPECT_EQ(job.status(), c.status) << job.to_json().dump();
    EXPECT_EQ(job.completed(), c.completed) << job.to_json().dump();
    EXPECT_EQ(job.failed(), c.failed) << job.to_json().dump();
  }
}

// Counts include only target fields that were reset; cascaded fields are not counted. In the
// structure case, extract stays failed because only structure is a target, and the cascade resets
// index (count 1). The index case counts 0 because index is not a job stage; its after-row shows
// pending only because the field was absent from the start.
TEST(RetryReset, ResetsFailedFieldsAndCascades) {
  const struct {
    std::string name;
    std::vector<std::string> stages;
    std::optional<std::string> stage;
    bool only_failed;
    std::vector<std::vector<std::string>> rows, after;
    int count;
  } cases[] = {
      {"no stage: index failed re-runs structure and index",
       {},
       std::nullopt,
       true,
       {{"ok", "ok", "failed"}},
       {{"ok", "pending", "pending"}},
       1},
      {"no stage: a failed extract re-runs everything",
       {},
       std::nullopt,
       true,
       {{"failed", "failed", "failed"}},
       {{"pending", "pending", "pending"}},
       3},
      {"structure on a failed extract leaves extract",
       {},
       "structure",
       true,
       {{"failed", "failed", "failed"}},
       {{"failed", "pending", "pending"}},
       1},
      {"index on a job without index resets nothing",
       {"extract", "structure"},
       "index",
       true,
       {{"failed", "failed", ""}},
       {{"failed", "failed", "pending"}},
       0},
      {"extract cascades even when extract was ok",
       {},
       "extract",
       true,
       {{"ok", "ok", "failed"}},
       {{"ok", "pending", "pending"}},
       0},
      {"completed items are left alone",
       {},
       std::nullopt,
       true,
       {{"ok", "ok", "ok"}, {"ok", "failed", "ok"}},
       {{"ok", "ok", "ok"}, {"ok", "pending", "pending"}},
       1},
      {"every item when not only failed",
       {},
       "structure",
       false,
       {{"ok", "ok", "ok"}},
       {{"ok", "pending", "pending"}},
       1},
      {"repeated stages count once",
       {"extract", "extract"},
       std::nullopt,
       true,
       {{"failed", "", ""}},
       {{"pending", "pending", "pending"}},
       1},
  };
  // The extract case shows the cascade running even with nothing reset (count 0). The
  // repeated-stages case resets extract once, while structure and index, which are outside the
  // job, stay absent and read as pending.
  for (const auto& c : cases) {
    Job job = job_of(c.stages, c.rows);
    EXPECT_EQ(reset_stage_for_retry(job, c.stage, c.only_failed), c.count) << c.name;
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      std::vector<std::string> want = c.after[i];
      // Blank cells in the expected rows mean absent, which states_of reports as pending.
      for (std::string& s : want) s = s.empty() ? "pending" : s;
      EXPECT_EQ(states_of(job.items()[i]), want) << c.name;
    }
  }
}

// Only the first item has a failed field, so only its error is cleared; the second is all ok and
// keeps "boom". Afterwards one item is pending and one completed, which rolls up to running.
TEST(RetryReset, ClearsTheErrorOfResetFieldsAndRefusesUnknownStages) {
  Job job = job_of({}, {{"ok", "ok", "failed"}, {"ok", "ok", "ok"}});
  reset_stage_for_retry(job, std::nullopt);
  EXPECT_TRUE(job.items()[0]["error"].is_null());
  EXPECT_EQ(job.items()[1]["error"], "boom");
  EXPECT_EQ(job.status(), "running");
  EXPECT_EQ(failure_of([&] { reset_stage_for_retry(job, "ocr"); }), "unknown stage: 'ocr'");
}

// Each test gets a fresh temporary vault with project p. project() and handle() take an env so
// that a failing one can replace the real filesystem.
struct Ledger : ::testing::Test {
  void SetUp() override { vault.create_project("p"); }
  Project project(fs::Env& env = fs::Env::posix()) const { return handle(env).project("p"); }
  Vault handle(fs::Env& env = fs::Env::posix()) const { return vault.handle(env); }
  stdfs::path dir() const { return vault.project("p") / "pipeline"; }
  TempVault vault;
};

TEST_F(Ledger, NewJobIsSavedWithItsMembersInOrder) {
  // The second input's sha is not a digest, which shows that new_job stores it as given.
  const Job job = new_job(project(), {{kShaA, "/scans/a.png"}, {"missing:b.png", "b.png"}});
  EXPECT_TRUE(Regex("^pipe_[0-9a-f]{12}$").fullmatch(job.id()).has_value());
  const Json stored = json::parse(testing::read_file(dir() / (job.id() + ".json")));
  // The returned job equals the file because save_job stamps updated on that same object.
  EXPECT_EQ(stored, job.to_json());
  EXPECT_EQ(keys_of(stored), (std::vector<std::string>{"job_id", "project_id", "stages", "status", "cursor", "items",
                                                       "completed", "failed", "created", "updated"}));
  EXPECT_EQ(stored["stages"], (Json{"extract", "structure", "index"}));
  EXPECT_EQ(stored["status"], "pending");
  EXPECT_EQ(stored["cursor"], (Json{{"stage", "extract"}, {"item_index", 0}}));
  EXPECT_EQ(keys_of(stored["items"][0]), (std::vector<std::string>{"sha256", "path", "extract_status",
                                                                   "structure_status", "index_status", "error"}));
  EXPECT_EQ(stored["items"][1]["sha256"], "missing:b.png");
  // created is a UTC time to the second with a +00:00 offset.
  EXPECT_TRUE(
      Regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00$)").fullmatch(stored["created"].get<std::string>()).has_value());
  EXPECT_EQ(stored["created"], stored["updated"]);
}

TEST_F(Ledger, NewJobKeepsTheGivenStagesAndRefusesUnknownOnesFirst) {
  // Given stages keep their order, so the cursor starts at structure.
  const Job job = new_job(project(), {}, {"structure", "extract"}, "pipe_given");
  EXPECT_EQ(job.to_json()["stages"], (Json{"structure", "extract"}));
  EXPECT_EQ(job.to_json()["cursor"]["stage"], "structure");
  EXPECT_EQ(failure_of([&] { new_job(project(), {}, {"extract", "ocr"}); }), "unknown stage: 'ocr'");
  // An empty stage list passes the stage check, so here the missing project is what is reported.
  EXPECT_EQ(failure_of([&] { new_job(vault.handle().project("nope"), {}); }), "project not found: nope");
  // Only one ledger exists, so neither refused call wrote a file.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir()), stdfs::directory_iterator()), 1);
}

// The file is edited by hand: an unknown member is added and created is moved to the end. After a
// load and save, the keys keep the file's order, updated stays in place, and the new goal member
// is appended last.
TEST_F(Ledger, RewriteKeepsKeyOrderAndUnknownMembers) {
  Job job = new_job(project(), {{kShaA, "a.png"}}, {}, "pipe_keep");
  Json doc = job.to_json();
  doc["later"] = "kept";
  doc.erase("created");
  doc["created"] = "2020-01-01T00:00:00+00:00";
  std::ofstream(dir() / "pipe_keep.json") << json::pretty(doc);
  Job loaded = load_job(project(), "pipe_keep");
  loaded.set_goal("g");
  loaded.set_status("running");
  save_job(project(), loaded);
  const Json stored = json::parse(testing::read_file(dir() / "pipe_keep.json"));
  EXPECT_EQ(keys_of(stored),
            (std::vector<std::string>{"job_id", "project_id", "stages", "status", "cursor", "items", "completed",
                                      "failed", "updated", "later", "created", "k289_goal_hypothesis"}));
  EXPECT_EQ(stored["later"], "kept");
}

// Bad ids fail with NotFoundError naming the path they would map to, and a directory named like a
// ledger also counts as not found. Broken JSON, a non-object, missing items and a non-object item
// are unreadable. Ledgers whose job_id or project_id differ from the request are refused as not
// matching.
TEST_F(Ledger, LoadRefusesBadIdsAndBadLedgers) {
  new_job(project(), {}, {}, "pipe_ok");
  const auto put = [&](const std::string& name, const std::string& bytes) { std::ofstream(dir() / name) << bytes; };
  put("torn.json", R"({"job_id": "torn", "project_id": "p", "ite)");
  put("list.json", "[]");
  put("noitems.json", R"({"job_id": "noitems", "project_id": "p"})");
  put("baditems.json", R"({"job_id": "baditems", "project_id": "p", "items": [1]})");
  put("other.json", R"({"job_id": "elsewhere", "project_id": "p", "items": []})");
  put("foreign.json", R"({"job_id": "foreign", "project_id": "q", "items": []})");
  stdfs::create_directory(dir() / "folder.json");
  const std::string d = dir().string() + "/";
  const struct {
    std::string id, message;
  } cases[] = {
      {"", "pipeline job not found: " + d + ".json"},
      {".", "pipeline job not found: " + d + "..json"},
      {"..", "pipeline job not found: " + d + "...json"},
      {"a/b", "pipeline job not found: " + d + "a/b.json"},
      {"..\\x", "pipeline job not found: " + d + "..\\x.json"},
      {"absent", "pipeline job not found: " + d + "absent.json"},
      {"folder", "pipeline job not found: " + d + "folder.json"},
      {"torn", "pipeline job ledger unreadable: " + d + "torn.json"},
      {"list", "pipeline job ledger unreadable: " + d + "list.json"},
      {"noitems", "pipeline job ledger unreadable: " + d + "noitems.json"},
      {"baditems", "pipeline job ledger unreadable: " + d + "baditems.json"},
      {"other", "pipeline job ledger does not match its name: " + d + "other.json"},
      {"foreign", "pipeline job ledger does not match its name: " + d + "foreign.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of([&] { load_job(project(), c.id); }), c.message) << c.id;
  // The id is built with its length so the NUL stays inside. Only the message prefix is compared,
  // since the path in the message contains the NUL.
  EXPECT_EQ(failure_of([&] { load_job(project(), std::string("pipe_ok\0x", 9)); }).rfind("pipeline job not found: ", 0),
            0u);
  EXPECT_EQ(load_job(project(), "pipe_ok").id(), "pipe_ok");
  // The project check comes before any id handling, so a missing project is reported even for a
  // valid id.
  EXPECT_EQ(failure_of([&] { load_job(handle().project("nope"), "pipe_ok"); }), "project not found: nope");
}

TEST_F(Ledger, ListSkipsWhatIsNoLedgerNewestFirst) {
  new_job(project(), {{kShaA, "a.png"}}, {}, "pipe_b");
  new_job(project(), {}, {}, "pipe_a");
  new_job(project(), {}, {}, "pipe_new");
  // The entries that must be skipped are text that is not JSON, a JSON array, a .txt file, a file
  // named only .json, a directory, and a symlink to a real ledger. bare.json holds {} and is
  // listed under its stem.
  std::ofstream(dir() / "stray.json") << "not json";
  std::ofstream(dir() / "array.json") << "[1]";
  std::ofstream(dir() / "notes.txt") << "{}";
  std::ofstream(dir() / ".json") << "{}";
  std::ofstream(dir() / "bare.json") << "{}";
  stdfs::create_directory(dir() / "dir.json");
  stdfs::create_symlink(dir() / "pipe_a.json", dir() / "link.json");
  // pipe_new gets the newest time and three files share one an hour older, so the tie is broken by
  // name: bare, pipe_a, pipe_b.
  const auto when = stdfs::file_time_type::clock::now();
  for (const char* name : {"pipe_a.json", "pipe_b.json", "bare.json"}) {
    stdfs::last_write_time(dir() / name, when - std::chrono::hours(1));
  }
  stdfs::last_write_time(dir() / "pipe_new.json", when);

  const std::vector<Json> jobs = list_jobs(project());
  std::vector<std::string> ids;
  for (const Json& j : jobs) ids.push_back(j["job_id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"pipe_new", "bare", "pipe_a", "pipe_b"}));
  EXPECT_EQ(keys_of(jobs[0]), (std::vector<std::string>{"job_id", "status", "stages", "item_count", "completed",
                                                        "failed", "created", "updated", "path"}));
  // Absent members show as null, except completed and failed, which become empty lists, and
  // item_count, which becomes 0.
  EXPECT_EQ(jobs[1], (Json{{"job_id", "bare"},
                           {"status", nullptr},
                           {"stages", nullptr},
                           {"item_count", 0},
                           {"completed", Json::array()},
                           {"failed", Json::array()},
                           {"created", nullptr},
                           {"updated", nullptr},
                           {"path", (dir() / "bare.json").string()}}));
  // pipe_b sorts last and was made with one item.
  EXPECT_EQ(jobs[3]["item_count"], 1);
  // A fresh handle on the same vault lists the same four jobs.
  EXPECT_TRUE(list_jobs(vault.handle().project("p")).size() == 4);
}

TEST_F(Ledger, ListOfAProjectWithoutJobsIsEmptyAndCreatesNothing) {
  EXPECT_TRUE(list_jobs(project()).empty());
  // Listing must not create the pipeline folder as a side effect.
  EXPECT_FALSE(stdfs::exists(dir()));
  EXPECT_EQ(failure_of([&] { list_jobs(handle().project("nope")); }), "project not found: nope");
}

TEST_F(Ledger, AFailedSaveLeavesTheOldLedgerWhole) {
  Job job = new_job(project(), {{kShaA, "a.png"}}, {}, "pipe_safe");
  const std::string before = testing::read_file(dir() / "pipe_safe.json");
  // FaultEnv fails the first operation of each kind in turn. Each save must throw IoError and
  // leave the ledger's bytes as they were, even though the job in memory now says running.
  for (const auto op : {testing::FaultEnv::Op::kCreate, testing::FaultEnv::Op::kWrite, testing::FaultEnv::Op::kSync,
                        testing::FaultEnv::Op::kRename}) {
    testing::FaultEnv env;
    env.fail_nth(op, 1);
    job.set_status("running");
    EXPECT_THROW(save_job(project(env), job), IoError);
    EXPECT_EQ(testing::read_file(dir() / "pipe_safe.json"), before);
  }
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir())) names.push_back(e.path().filename());
  // Only the ledger remains, so the failed saves left no temporary files behind.
  EXPECT_EQ(names, std::vector<std::string>{"pipe_safe.json"});
}

}  // namespace
}  // namespace mirn::pipeline
