/*
 * Tests building and writing the citizenship checklist against a temporary vault on real files.
 * RecordingEnv logs every lock, unlock, read and rename, so the tests can check the order of steps
 * while a writer holds the project lock. A fixed clock in a zone fourteen hours ahead of UTC
 * separates the local date used for planned from the UTC stamp used in the names of damaged files.
 * The tests also cover an override of the triage, find plans that are full, partial or broken, and
 * damaged plan files.
 */
#include "citizenship/plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "citizenship/catalogue.h"
#include "citizenship/pathways.h"
#include "citizenship/status.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/paths.h"
#include "common/testing/harness.h"

namespace mirn::citizenship {
namespace {

namespace stdfs = std::filesystem;
using testing::keys_of;

// Tells in which order a command locks, reads and renames.
class RecordingEnv : public fs::EnvWrapper {
 public:
  // Wraps the POSIX environment, so real files are read and written while the calls are logged.
  RecordingEnv() : EnvWrapper(fs::Env::posix()) {}
  std::vector<std::string> events;

  // Only the file name is logged, which keeps the expected events the same wherever the vault
  // lies.
  std::unique_ptr<fs::ReadableFile> open_read(const fs::Path& path) override {
    events.push_back("read " + path.filename().string());
    return EnvWrapper::open_read(path);
  }
  void rename(const fs::Path& from, const fs::Path& to) override {
    events.push_back("rename " + to.filename().string());
    EnvWrapper::rename(from, to);
  }
  // Logged wraps the real lock and records unlock when it is destroyed, so the log shows when the
  // project lock is released.
  std::unique_ptr<fs::FileLock> lock_exclusive(const fs::Path& path, std::chrono::milliseconds wait) override {
    struct Logged : fs::FileLock {
      Logged(std::unique_ptr<fs::FileLock> held, std::vector<std::string>& log) : held(std::move(held)), log(log) {}
      ~Logged() override { log.push_back("unlock"); }
      std::unique_ptr<fs::FileLock> held;
      std::vector<std::string>& log;
    };
    events.push_back("lock " + path.filename().string());
    return std::make_unique<Logged>(EnvWrapper::lock_exclusive(path, wait), events);
  }
};

// One project, a clock far from UTC at a moment whose local date is not the
// UTC one.
class PlanFixture : public ::testing::Test {
 protected:
  // tz_ has already set TZ by the time SetUp runs; tzset makes the C library read it.
  void SetUp() override {
    ::tzset();
    vault_.create_project("p1");
  }
  // The Project is stored in the fixture, so the reference it returns stays valid for the rest of
  // the test.
  const Project& project() { return project_.emplace(handle_.project("p1")); }
  stdfs::path playbook() const { return vault_.project("p1") / "playbook"; }
  void write_find_plan(const std::string& bytes) const { vault_.dir().write("p1/playbook/find-plan.json", bytes); }

  // reset_ is declared before tz_ and members are destroyed in reverse order, so tzset runs after
  // the old TZ is back.
  struct TzReset {
    ~TzReset() { ::tzset(); }  // after tz_ has put the old zone back
  } reset_;
  testing::ScopedEnv tz_{"TZ", "Pacific/Kiritimati"};  // UTC+14
  testing::TempVault vault_;
  RecordingEnv env_;
  const clock::FixedClock clock_{1772312400};  // 2026-02-28T21:00:00Z, 1 March in Kiritimati
  const Vault handle_{paths::resolve(vault_.root()), env_, clock_};
  std::optional<Project> project_;
};

TEST_F(PlanFixture, AFirstBuildFollowsTheDefaultAdministrativePathway) {
  const Json plan = build_citizenship_plan(project());
  EXPECT_EQ(keys_of(plan), (std::vector<std::string>{
                               "schema_version", "project_id", "planned", "auto_merge", "auto_file", "confidence",
                               "legal_advice", "note", "pathway", "triage", "auth_regime", "court_glossary",
                               "foreign_ius_soli_guides", "documents", "stages", "document_status", "paths"}));
  EXPECT_EQ(plan["schema_version"], 2);
  // planned is the local date at the clock's moment, one day after the UTC date.
  EXPECT_EQ(plan["planned"], "2026-03-01");
  EXPECT_EQ(plan["pathway"]["id"], "JS_ADMIN_CONSULATE");
  EXPECT_EQ(plan["triage"]["source"], "default_admin");
  EXPECT_EQ(plan["auth_regime"]["id"], "hague_apostille");
  EXPECT_EQ(plan["document_status"], Json::object());
  // The default pathway with no facts gives 19 rows, each starting as identified with an empty
  // note and an empty update time.
  ASSERT_EQ(plan["documents"].size(), 19u);
  for (const Json& row : plan["documents"]) {
    EXPECT_EQ(keys_of(row).back(), "status_updated");
    EXPECT_EQ(row["status"], "identified");
    EXPECT_EQ(row["status_note"], "");
    EXPECT_EQ(row["status_updated"], "");
  }
  const stdfs::path dir = paths::resolve(vault_.root()) / "p1/playbook";
  EXPECT_EQ(plan["paths"], Json({{"playbook_dir", dir.string()},
                                 {"citizenship_plan_json", (dir / "citizenship-plan.json").string()},
                                 {"citizenship_md", (dir / "CITIZENSHIP.md").string()}}));
  // The playbook folder does not exist yet, so its absence proves the build created nothing.
  EXPECT_FALSE(stdfs::exists(playbook()));  // building writes nothing

  EXPECT_EQ(testing::failure_of([&] { build_citizenship_plan(handle_.project("nope")); }), "project not found: nope");
}

TEST_F(PlanFixture, AForcedPathwayChoosesItsRowsAndStages) {
  // The country is given in lower case; the auth_regime block reports it upper-cased.
  const Json plan = build_citizenship_plan(project(), {.pathway = PathwayId::kJsJudicial1948, .auth_country = "fr"});
  EXPECT_EQ(plan["triage"]["source"], "override");
  EXPECT_EQ(plan["pathway"], pathway_meta(PathwayId::kJsJudicial1948));
  EXPECT_EQ(plan["stages"], stages_for_pathway(PathwayId::kJsJudicial1948));
  const Json expected = documents_for_pathway(PathwayId::kJsJudicial1948, {}, "fr");
  ASSERT_EQ(plan["documents"].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(plan["documents"][i]["doc_id"], expected[i]["doc_id"]);
  EXPECT_EQ(plan["auth_regime"]["country"], "FR");
}

// The find plan is read as its files may be: full, partial or broken.
TEST_F(PlanFixture, FindContextTakesWhatTheFindPlanHolds) {
  EXPECT_EQ(read_find_context(project()), std::nullopt);  // no find plan
  // 600 nested arrays are valid JSON but too deep to parse, so parse_object treats them as not
  // JSON.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  for (const std::string& broken :
       {std::string("[]"), std::string("\"plan\""), std::string("{\"subjects\": ["), deep}) {
    write_find_plan(broken);
    EXPECT_EQ(read_find_context(project()), std::nullopt) << broken.substr(0, 20);
  }
  stdfs::remove(playbook() / "find-plan.json");
  // A directory at the file's path makes the read throw IoError, which read_find_context turns
  // into nullopt.
  stdfs::create_directories(playbook() / "find-plan.json");  // unreadable as a file
  EXPECT_EQ(read_find_context(project()), std::nullopt);
  stdfs::remove(playbook() / "find-plan.json");

  const std::string note =
      "From `mirn find plan` — use comune here when ordering *copie integrali*. Research "
      "scans ≠ filing-grade.";
  struct Case {
    const char* find_plan;
    const char* subjects;
    Json planned;
  };
  // A subjects value that is not an array gives no subjects; entries that are not objects are
  // skipped, as is a person that is truthy but not an object. A missing or falsy person (null, "",
  // 0, {}) becomes an all-empty subject. A truthy comune_suggestion wins over place, while an
  // empty one falls back to it (Ada keeps Bari); name 5 shows as "5".
  const Case cases[] = {
      {R"({"planned": "2026-01-05"})", "[]", "2026-01-05"},
      {R"({"planned": 7, "subjects": null})", "[]", 7},
      {R"({"subjects": {"person": {"name": "A"}}})", "[]", nullptr},
      {R"({"subjects": [1, "x", null, [], {"person": "Maria"}, {"person": [1]}, {"person": true}]})", "[]", nullptr},
      {R"({"subjects": [{}, {"person": null}, {"person": ""}, {"person": 0}, {"person": {}}]})",
       R"([{"name": "", "place": "", "birth_year": null, "birth_date": ""},
           {"name": "", "place": "", "birth_year": null, "birth_date": ""},
           {"name": "", "place": "", "birth_year": null, "birth_date": ""},
           {"name": "", "place": "", "birth_year": null, "birth_date": ""},
           {"name": "", "place": "", "birth_year": null, "birth_date": ""}])",
       nullptr},
      {R"({"subjects": [
          {"person": {"name": "Ada", "comune_suggestion": "", "place": "Bari", "birth_year": 1890.0}},
          {"person": {"name": 5, "comune_suggestion": "Cefal\u00f9", "place": "Palermo", "birth_year": "c. 1890",
                      "birth_date": null}},
          {"person": {"name": null, "comune_suggestion": null, "place": null, "birth_year": 0, "birth_date": "1890-05-02"}}
        ]})",
       R"([{"name": "Ada", "place": "Bari", "birth_year": 1890.0, "birth_date": ""},
           {"name": "5", "place": "Cefal\u00f9", "birth_year": "c. 1890", "birth_date": ""},
           {"name": "", "place": "", "birth_year": 0, "birth_date": "1890-05-02"}])",
       nullptr},
  };
  for (const Case& c : cases) {
    write_find_plan(c.find_plan);
    const Json subjects = json::parse(c.subjects);
    const Json expected = {
        {"planned", c.planned}, {"subject_count", subjects.size()}, {"subjects", subjects}, {"note", note}};
    EXPECT_EQ(read_find_context(project()), expected) << c.find_plan;
  }

  // The byte is Latin-1, not UTF-8, so the read throws InvalidValueError instead of returning
  // nullopt.
  write_find_plan("{\"subjects\": [{\"person\": {\"place\": \"Cefal\xf9\"}}]}");
  EXPECT_EQ(testing::failure_of([&] { read_find_context(project()); }),
            (playbook() / "find-plan.json").string() + " is not UTF-8 text (invalid byte 0xf9 at offset 41)");
}

// The project's writer lock is held from before the old plan is read until
// both files are in place, for a build as for a status change.
TEST_F(PlanFixture, WritersHoldTheProjectLockFromReadToRename) {
  write_find_plan(R"({"subjects": []})");
  write_citizenship_checklist(project(), {.from_find = true});
  write_citizenship_checklist(project(), {.from_find = true});
  const std::vector<std::string> build = {"lock .mirn.lock",       "read citizenship-plan.json",
                                          "read find-plan.json",   "rename citizenship-plan.json",
                                          "rename CITIZENSHIP.md", "unlock"};
  // The last six events are the second build's: lock, read the old plan before building, read the
  // find plan during the build, rename both files, then unlock.
  const std::vector<std::string> second(env_.events.end() - 6, env_.events.end());
  EXPECT_EQ(second, build);

  env_.events.clear();
  // A status change follows the same lock, read and rename order, without reading the find plan.
  set_document_status(project(), "US_MARRIAGE", "received");
  EXPECT_EQ(env_.events, (std::vector<std::string>{"lock .mirn.lock", "read citizenship-plan.json",
                                                   "rename citizenship-plan.json", "rename CITIZENSHIP.md", "unlock"}));
}

// A plan file that is no plan is kept under a name of its own, also when
// that name is already taken; its statuses are not carried over.
TEST_F(PlanFixture, ADamagedPlanIsKeptAsideUnderAFreeName) {
  // A truncated object and a top-level array both count as damaged.
  const std::string damaged[] = {"{\"document_status\": {\"US_MARRIAGE\": \"received\"", "[\"not an object\"]"};
  // Each name is the plan name, the damaged suffix and the UTC stamp of the fixed clock; the
  // second round finds the first name taken and adds -2.
  const std::string names[] = {"citizenship-plan.json.corrupt-20260228T210000Z",
                               "citizenship-plan.json.corrupt-20260228T210000Z-2"};
  for (int i = 0; i < 2; ++i) {
    vault_.dir().write("p1/playbook/citizenship-plan.json", damaged[i]);
    const WrittenChecklist written = write_citizenship_checklist(project());
    EXPECT_EQ(written.kept_as, names[i]);
    EXPECT_EQ(testing::read_file(playbook() / names[i]), damaged[i]);
    // The status recorded in the damaged text is not carried over.
    EXPECT_EQ(written.plan["document_status"], Json::object());
  }
  // The previous write left a valid plan, so nothing is kept aside this time.
  EXPECT_EQ(write_citizenship_checklist(project()).kept_as, std::nullopt);
}

}  // namespace
}  // namespace mirn::citizenship
