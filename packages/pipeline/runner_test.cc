// The runner over stages of the test's own, which write the files the real
// ones would and fail where a test asks them to.
#include "pipeline/runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "assist/memory_kv.h"
#include "common/base64.h"
#include "common/errors.h"
#include "common/hash.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"

namespace mirn::pipeline {
namespace {

namespace stdfs = std::filesystem;
using testing::failure_of;
using testing::keys_of;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempVault;

// Accepts a 64-hex digest or a "missing:" name with no slash, so "missing:scan.png" passes while
// "../../escape" fails both tests and is thrown out by the check_digest built on it below.
bool is_digest(const std::string& sha) {
  return hash::is_sha256_hex(sha) || (sha.starts_with("missing:") && sha.find('/') == std::string::npos);
}

// Stages that read nothing but the file's name: a name holding "bad" fails
// its extract, "nostruct" its structure; every call is counted.
struct FakeStages {
  // Counts let tests prove a stage was not run again: after a resume "extract:good.png" must still
  // be 1.
  std::map<std::string, int> calls;  // "<stage>:<file name or sha>"
  // Unlike a "bad" name, membership here can be cleared between a run and a retry, so the same
  // file fails first and succeeds later.
  std::set<std::string> fail_now;    // file names whose extract fails
  std::set<std::string> no_match;    // digests the matcher finds no structure for
  // Every lambda captures this, so the returned Stages are only usable while this FakeStages
  // lives; the fixture builds them afresh for each run.
  Stages stages() {
    Stages s;
    s.check_digest = [](const std::string& sha) {
      if (!is_digest(sha)) throw InvalidValueError("invalid source digest: '" + sha + "'");
    };
    // Writes udf.json even on failure, with "{}" standing for a failed extract; structure and
    // index read that file back to decide their own ok, so one failed extract fails all three
    // stages. The processed/<sha> folder is made for missing files too, under their "missing:"
    // digest.
    s.extract = [this](const Project& p, const stdfs::path& path, const std::string& sha) {
      const std::string name = path.filename().string();
      ++calls["extract:" + name];
      // Ok needs all three: the file exists, its name lacks "bad", and it is not listed in
      // fail_now.
      const bool ok = p.env().is_regular_file(path) && name.find("bad") == std::string::npos && !fail_now.count(name);
      // A missing file reports "file not found" with its path; an existing one that is refused
      // reports a corrupt image.
      const std::string error =
          p.env().is_regular_file(path) ? "unidentified or corrupt image" : "file not found: " + path.string();
      p.env().create_dirs(p.path("processed") / sha);
      p.env().write_atomic(p.path("processed") / sha / "udf.json", ok ? "{\"ok\":1}" : "{}");
      return Json{{"sha256", sha}, {"path", path.string()}, {"ok", ok}, {"error", ok ? Json(nullptr) : Json(error)}};
    };
    // Writes structure.json either way with one year entity; a failed item gets an empty excerpt,
    // which the first test expects to come back as a weak read.
    s.structure = [this](const Project& p, const std::string& sha) {
      ++calls["structure:" + sha];
      const bool ok = p.env().read_file(p.path("processed") / sha / "udf.json") != "{}";
      p.env().write_atomic(p.path("processed") / sha / "structure.json",
                           json::pretty(Json{{"entities", {{{"kind", "year"}, {"span", "1890"}}}},
                                             {"transcript_excerpt", ok ? "Nato a Milano" : ""}}));
      return Json{{"sha256", sha}, {"ok", ok}, {"error", ok ? Json(nullptr) : Json("all UDF pages failed")}};
    };
    // Same ok rule as structure, but writes no file.
    s.index = [this](const Project& p, const std::string& sha) {
      ++calls["index:" + sha];
      const bool ok = p.env().read_file(p.path("processed") / sha / "udf.json") != "{}";
      return Json{{"sha256", sha}, {"ok", ok}, {"error", ok ? Json(nullptr) : Json("all UDF pages failed")}};
    };
    // Throws for digests in no_match rather than returning ok false; the matching test expects the
    // runner to turn the throw into an {ok false, error} entry.
    s.match = [this](const Project&, const std::string& sha) -> Json {
      ++calls["match:" + sha];
      if (no_match.count(sha)) throw NotFoundError("structure.json not found for sha " + sha);
      return Json{{"ok", true}, {"source_sha256", sha}};
    };
    return s;
  }
};

// Each test gets a fresh vault holding project "p", a scratch folder for scans, and its own fake
// stages.
struct Runner : ::testing::Test {
  void SetUp() override {
    vault.create_project("p");
    assist::clear_all();
  }
  // Defaults to the POSIX environment; the save-failure test passes a faulting one instead.
  Project project(fs::Env& env = fs::Env::posix()) const { return handle_for(env).project("p"); }
  Vault handle_for(fs::Env& env) const { return vault.handle(env); }
  std::string scan(const std::string& name, const std::string& bytes) const {
    return scans.write(name, bytes).string();
  }
  Json run(RunRequest request) { return run_pipeline(project(), request, fake.stages()); }
  // Reads the stored ledger file straight from pipeline/<id>.json rather than through the runner.
  Json ledger(const std::string& id) const {
    return json::parse(testing::read_file(vault.project("p") / "pipeline" / (id + ".json")));
  }
  // The three stage statuses of one ledger item, in stage order extract, structure, index.
  static std::vector<std::string> states(const Json& item) {
    return {item["extract_status"], item["structure_status"], item["index_status"]};
  }
  TempVault vault;
  TempDir scans;
  FakeStages fake;
};

TEST_F(Runner, RunsEveryStageOverEveryItemAndRollsUp) {
  const std::string good = scan("good.png", "page one");
  const std::string bad = scan("bad.jpg", "page two");
  // Three paths but copy.png has the same bytes as good.png, so it shares its digest and adds no
  // item.
  const Json result = run({.paths = {good, bad, scan("copy.png", "page one")}});
  // keys_of gives the result's keys in stored order, so this also checks the order of the run
  // result.
  EXPECT_EQ(keys_of(result), (std::vector<std::string>{"job_id", "project_id", "status", "stages", "completed",
                                                       "failed", "item_count", "llm_nas", "with_match", "reads",
                                                       "k289_goal_hypothesis", "k289_validate", "k288_checkpoint"}));
  EXPECT_EQ(result["status"], "partial");
  EXPECT_EQ(result["item_count"], 2);  // identical content is one item
  const std::string good_sha = hash::sha256_hex("page one");
  const std::string bad_sha = hash::sha256_hex("page two");
  EXPECT_EQ(result["completed"], Json::array({good_sha}));
  EXPECT_EQ(result["failed"], Json::array({bad_sha}));
  EXPECT_EQ(result["k289_goal_hypothesis"], DEFAULT_GOAL_HYPOTHESIS);
  EXPECT_EQ(result["k289_validate"], (Json{{"ok", true}, {"counterexample", nullptr}}));
  EXPECT_EQ(result["k288_checkpoint"]["context"], "docpipe");
  // The cursor is left on the last stage over the last item: index, item_index 1 of two items.
  EXPECT_EQ(result["k288_checkpoint"]["cursor"], (Json{{"stage", "index"}, {"item_index", 1}}));

  const Json stored = ledger(result["job_id"]);
  // The ledger keeps the canonical form of the path it was given.
  EXPECT_EQ(stored["items"][0]["path"], stdfs::canonical(good).string());
  EXPECT_EQ(states(stored["items"][0]), (std::vector<std::string>{"ok", "ok", "ok"}));
  // bad.jpg fails extract, so structure and index read "{}" and fail as well.
  EXPECT_EQ(states(stored["items"][1]), (std::vector<std::string>{"failed", "failed", "failed"}));
  // Structure's own failure replaces the extract error.
  EXPECT_EQ(stored["items"][1]["error"], "all UDF pages failed");
  EXPECT_EQ(stored["status"], "partial");

  // Both items have files, so each gets a read; the failed one has the blank excerpt.
  ASSERT_EQ(result["reads"].size(), 2u);
  EXPECT_EQ(result["reads"][0], (Json{{"source_sha256", good_sha},
                                      {"extract_status", "ok"},
                                      {"structure_status", "ok"},
                                      {"entities", {{{"kind", "year"}, {"span", "1890"}}}},
                                      {"transcript_excerpt", "Nato a Milano"},
                                      {"ocr_weak", false}}));
  EXPECT_EQ(result["reads"][1]["ocr_weak"], true);  // a blank excerpt is weak
}

TEST_F(Runner, InputsFromPaths) {
  const std::string missing = (scans.path() / "gone" / "scan.png").string();
  // Writing a file inside makes a folder named folder.png, a path with an image extension that is
  // not a file.
  scan("folder.png/inner", "y");
  const std::string folder = (scans.path() / "folder.png").string();
  // Five paths give three items: the .docx is not taken, the missing path given twice is one item,
  // the folder becomes a missing item, and the file with no extension is taken.
  const Json result = run({.paths = {scan("notes.docx", "x"), missing, folder, scan("noext", "plain"), missing}});
  const Json stored = ledger(result["job_id"]);
  ASSERT_EQ(stored["items"].size(), 3u);
  // An item for a file that is not there is keyed by "missing:" plus its file name.
  EXPECT_EQ(stored["items"][0]["sha256"], "missing:scan.png");
  EXPECT_EQ(stored["items"][0]["path"], missing);
  // Extract's "file not found" is replaced by structure's own error, as with bad.jpg above.
  EXPECT_EQ(stored["items"][0]["error"], "all UDF pages failed");
  EXPECT_EQ(stored["items"][1]["sha256"], "missing:folder.png");
  EXPECT_EQ(stored["items"][2]["sha256"], hash::sha256_hex("plain"));  // no extension: taken, and gated
  EXPECT_EQ(result["reads"].size(), 1u);                               // none for a missing file
  // The missing path given twice is extracted once.
  EXPECT_EQ(fake.calls["extract:scan.png"], 1);

  const std::string notes = scan("notes.docx", "x");
  // With only the .docx given, the refusal names it, says why it was not taken and lists the read
  // extensions.
  EXPECT_EQ(failure_of([&] { run({.paths = {notes}}); }),
            "no image/PDF inputs — pass --image PATH, --sha, and/or --from-intake (not taken: '" + notes +
                "': .docx is not a type the pipeline reads; the pipeline reads .bmp, .gif, .jpg, .jpeg, .png, .tif, "
                ".tiff, .webp, and .pdf files)");
}

TEST_F(Runner, AnExecutableIsGatedWhateverItsName) {
  // Seven header bytes padded with 64 zero bytes; the second file adds one more byte so the two
  // have different digests.
  const std::string elf = std::string(
                              "\x7f"
                              "ELF\x02\x01\x01",
                              7) +
                          std::string(64, '\0');
  // One file has an image name, the other no extension; both are expected to be refused by the
  // mime gate.
  const Json result = run({.paths = {scan("photo.png", elf), scan("tool", elf + "x")}});
  const Json stored = ledger(result["job_id"]);
  for (const Json& item : stored["items"]) {
    const std::string error = item["error"];
    EXPECT_TRUE(error.starts_with("mime_gate: refused ")) << error;
    EXPECT_EQ(states(item), (std::vector<std::string>{"failed", "failed", "failed"}));
  }
  // The gate acts before extract, which is never called for the image-named file; with no item ok
  // the status is failed.
  EXPECT_EQ(fake.calls.count("extract:photo.png"), 0u);
  EXPECT_EQ(result["status"], "failed");
}

TEST_F(Runner, InputsFromTheIntakeManifest) {
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  const std::string c(64, 'c');
  const std::string d(64, 'd');
  const stdfs::path p = vault.project("p");
  // Raw blobs: a has both a .png and a .jpg, b only a .txt, c none at all, d a .gif.
  vault.dir().write("p/raw/" + a + ".png", "a");
  vault.dir().write("p/raw/" + a + ".jpg", "a2");
  vault.dir().write("p/raw/" + b + ".txt", "b");
  vault.dir().write("p/raw/" + d + ".gif", "d");
  const auto item = [](const std::string& sha, const std::string& name, const std::string& kind) {
    return Json{
        {"sha256", sha}, {"filename", name}, {"kind", kind}, {"declared_tier", "family_private"}, {"notes", ""}};
  };
  // The manifest also lists a traversal digest "../../x" and an upper-case digest of E's beside
  // the real ones.
  vault.dir().write("p/intake-manifest.json",
                    json::pretty(Json{{"project_id", "p"},
                                      {"items",
                                       {item(a, "scan.PNG", "photo"), item(b, "note.txt", "text"),
                                        item("../../x", "x.png", "photo"), item(c, "lost.png", "photo"),
                                        item(d, "odd", "photo"), item(std::string(64, 'E'), "upper.png", "photo")}}}));
  // --sha: lower-cased, only whole digests, only admitted blobs.
  const Json by_sha = run({.shas = {std::string(64, 'A'), a.substr(1), "zz" + a.substr(2), b, std::string(64, 'f')}});
  const Json stored = ledger(by_sha["job_id"]);
  ASSERT_EQ(stored["items"].size(), 1u);
  // With two blobs for a, --sha takes the first by name, which is the .jpg.
  EXPECT_EQ(stored["items"][0]["path"], (p / "raw" / (a + ".jpg")).string());  // first by name

  // The intake run keeps a with its .png blob, c with a raw/c.png path though no blob exists, and
  // d with its .gif despite the name "odd"; b, the traversal entry and the upper-case E's are not
  // taken.
  const Json all = run({.from_intake = true});
  std::vector<std::string> got;
  const Json all_items = ledger(all["job_id"])["items"];
  for (const Json& i : all_items) got.push_back(i["sha256"].get<std::string>() + " " + i["path"].get<std::string>());
  EXPECT_EQ(got, (std::vector<std::string>{a + " " + (p / "raw" / (a + ".png")).string(),
                                           c + " " + (p / "raw" / (c + ".png")).string(),
                                           d + " " + (p / "raw" / (d + ".gif")).string()}));
  // The traversal digest never gets a processed folder.
  EXPECT_FALSE(stdfs::exists(p / "processed" / "x"));
}

TEST_F(Runner, RefusalsWriteNothing) {
  const std::string good = scan("good.png", "g");
  // A padded " 1 " still turns the goal requirement on, as the goal case below shows.
  ScopedEnv require("MIRN_DOCPIPE_REQUIRE_GOAL", " 1 ");
  const Vault v = vault.handle();
  // Each refusal is tried in turn with its expected message.
  const struct {
    std::string name;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"project", [&] { run_pipeline(v.project("nope"), {.paths = {good}}, fake.stages()); },
       "project not found: nope"},
      {"stage",
       [&] {
         // One known and one unknown stage: the whole request is refused on "ocr".
         run({.paths = {good}, .stages = {"extract", "ocr"}, .goal = "g"});
       },
       "unknown stage: 'ocr'"},
      {"goal", [&] { run({.paths = {good}, .goal = "  "}); }, "goal hypothesis required (K289)"},
      {"inputs", [&] { run({.goal = "g"}); }, "no image/PDF inputs — pass --image PATH, --sha, and/or --from-intake"},
      {"resume", [&] { run({.resume_job_id = "pipe_none"}); },
       "pipeline job not found: " + (vault.project("p") / "pipeline" / "pipe_none.json").string()},
      {"retry", [&] { retry_pipeline(project(), "pipe_none", std::nullopt, fake.stages()); },
       "pipeline job not found: " + (vault.project("p") / "pipeline" / "pipe_none.json").string()},
  };
  // No case may leave a pipeline folder behind.
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(c.call), c.message) << c.name;
    EXPECT_FALSE(stdfs::exists(vault.project("p") / "pipeline")) << c.name;
  }
  // Refusals come before any stage is called.
  EXPECT_TRUE(fake.calls.empty());
  // The stored goal is trimmed of surrounding spaces.
  EXPECT_EQ(run({.paths = {good}, .goal = " my goal "})["k289_goal_hypothesis"], "my goal");
}

TEST_F(Runner, ResumeKeepsItsGoalAndRunsWhatIsNotOk) {
  const std::string good = scan("good.png", "g");
  // Only extract runs; structure and index are marked skipped, and the job still counts as
  // completed.
  const Json first = run({.paths = {good}, .stages = {"extract"}, .goal = "first"});
  const std::string id = first["job_id"];
  EXPECT_EQ(first["status"], "completed");
  EXPECT_EQ(states(ledger(id)["items"][0]), (std::vector<std::string>{"ok", "skipped", "skipped"}));
  EXPECT_EQ(first["k289_validate"], (Json{{"ok", true}, {"counterexample", nullptr}}));

  // No stage list: the job keeps its own.
  EXPECT_EQ(run({.resume_job_id = id})["stages"], Json::array({"extract"}));
  {
    ScopedEnv require("MIRN_DOCPIPE_REQUIRE_GOAL", "1");
    // On resume the given paths are ignored and the stored goal is kept even though one is now
    // required; the wider stage list makes structure and index run.
    const Json resumed =
        run({.paths = {"ignored.png"}, .stages = {"extract", "structure", "index"}, .resume_job_id = id});
    EXPECT_EQ(resumed["k289_goal_hypothesis"], "first");
    EXPECT_EQ(resumed["item_count"], 1);
  }
  EXPECT_EQ(states(ledger(id)["items"][0]), (std::vector<std::string>{"ok", "ok", "ok"}));
  // Extract stays ok, so it is not called a second time.
  EXPECT_EQ(fake.calls["extract:good.png"], 1);  // ok stays ok
}

TEST_F(Runner, ValidateBeforeActNamesTheFirstItemLeftBehind) {
  const std::string sha(64, 'a');
  Job job = Job::from_json(Json{{"job_id", "j"},
                                {"project_id", "p"},
                                {"stages", {"extract", "structure"}},
                                {"items",
                                 {{{"sha256", "x"}, {"extract_status", "failed"}, {"structure_status", "pending"}},
                                  {{"sha256", sha}, {"extract_status", "ok"}, {"structure_status", "pending"}}}}},
                           "mem");
  // The first item's extract failed, so it is passed over; the second has extract ok and structure
  // pending, which is the counterexample.
  EXPECT_EQ(validate_before_act(job),
            (Json{{"ok", false},
                  {"counterexample", {{"sha256", sha}, {"claim", "extract_status=ok but structure still pending"}}}}));
  // Once the job no longer runs structure, a pending structure is no counterexample.
  job.set_stages({"extract", "index"});
  EXPECT_EQ(validate_before_act(job)["ok"], true);
}

TEST_F(Runner, MatchingListsItsFailuresAndChangesNoState) {
  const std::string one = scan("a.png", "1");
  const std::string two = scan("b.png", "2");
  fake.no_match.insert(hash::sha256_hex("2"));
  // bad.png fails extract and has no entry in the match list, which holds only the two good items;
  // the status is partial because of bad.png.
  const Json result = run({.paths = {one, scan("bad.png", "b"), two}, .with_match = true});
  ASSERT_TRUE(result.contains("match"));
  const std::string sha2 = hash::sha256_hex("2");
  // The entry for the unmatched digest carries the message of the NotFoundError the fake matcher
  // threw.
  EXPECT_EQ(result["match"],
            (Json{{{"ok", true}, {"source_sha256", hash::sha256_hex("1")}},
                  {{"ok", false}, {"source_sha256", sha2}, {"error", "structure.json not found for sha " + sha2}}}));
  EXPECT_EQ(result["status"], "partial");
  // Without with_match the result has no match key at all.
  EXPECT_FALSE(run({.paths = {one}}).contains("match"));
}

TEST_F(Runner, LedgerItemsWithBadDigestsFailEveryStage) {
  const std::string good = scan("good.png", "g");
  const std::string id = run({.paths = {good}})["job_id"];
  Json doc = ledger(id);
  // An item with a traversal digest is appended to the stored ledger and written back by hand.
  doc["items"].push_back(Json{{"sha256", "../../escape"},
                              {"path", good},
                              {"extract_status", "pending"},
                              {"structure_status", "pending"},
                              {"index_status", "pending"},
                              {"error", nullptr}});
  vault.dir().write("p/pipeline/" + id + ".json", json::pretty(doc));
  const Json result = run({.resume_job_id = id});
  const Json stored = ledger(id);
  EXPECT_EQ(states(stored["items"][1]), (std::vector<std::string>{"failed", "failed", "failed"}));
  // check_digest's message becomes the item's error and all three stages fail; the bad item gets
  // no read, leaving one.
  EXPECT_EQ(stored["items"][1]["error"], "invalid source digest: '../../escape'");
  EXPECT_EQ(result["reads"].size(), 1u);
  EXPECT_EQ(result["status"], "partial");
}

TEST_F(Runner, RetryRedoesOnlyWhatFailed) {
  const std::string good = scan("good.png", "g");
  const std::string flaky = scan("flaky.png", "f");
  // flaky.png fails on the first run only; fail_now is cleared before the retry.
  fake.fail_now.insert("flaky.png");
  const Json first = run({.paths = {good, flaky}});
  const std::string id = first["job_id"];
  EXPECT_EQ(first["status"], "partial");
  fake.fail_now.clear();
  // Counts are reset so that only the retry's calls are compared below.
  fake.calls.clear();

  const Json retried = retry_pipeline(project(), id, std::nullopt, fake.stages());
  const std::string flaky_sha = hash::sha256_hex("f");
  EXPECT_EQ(retried["status"], "completed");
  // The digest that failed before the retry no longer fails after it.
  EXPECT_EQ(
      retried["k242"],
      (Json{{"verified", true}, {"pre_failed", {flaky_sha}}, {"post_failed", Json::array()}, {"phantom", false}}));
  // The subgoal names the stage and the first 16 hex characters of the digest.
  EXPECT_EQ(retried["k239_repair_plan"]["subgoals"], Json::array({"retry extract for " + flaky_sha.substr(0, 16)}));
  // The earliest wrong step carries the stored error as its evidence.
  EXPECT_EQ(retried["k256_earliest_wrong"],
            (Json{{"step", 1}, {"claim", "failed"}, {"evidence", "all UDF pages failed"}, {"ok", false}}));
  // Only flaky runs again, through all three stages; good is not touched.
  EXPECT_EQ(fake.calls, (std::map<std::string, int>{
                            {"extract:flaky.png", 1}, {"structure:" + flaky_sha, 1}, {"index:" + flaky_sha, 1}}));
  const Json stored = ledger(id);
  EXPECT_EQ(stored["k239_repair_plan"], retried["k239_repair_plan"]);
  EXPECT_EQ(stored["k288_checkpoint"]["rewind_memory"], retried["k239_repair_plan"]);
  const std::vector<std::string> keys = keys_of(stored);
  // The retry's records are the last four keys of the stored ledger, in this order.
  const std::vector<std::string> tail(keys.end() - 4, keys.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"k289_goal_hypothesis", "k288_checkpoint", "k239_repair_plan",
                                            "k256_earliest_wrong"}));

  // Nothing failed: an empty plan, nothing run again.
  fake.calls.clear();
  // Asking for a structure retry when nothing failed gives an empty plan and calls no stage.
  const Json again = retry_pipeline(project(), id, "structure", fake.stages());
  EXPECT_EQ(again["k256_earliest_wrong"], nullptr);
  EXPECT_EQ(again["k239_repair_plan"]["failed"], Json::array());
  EXPECT_EQ(again["k242"]["verified"], true);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Runner, ARetryWhoseDecisionRecordIsRefusedGoesOn) {
  // A digest with nine digits in a row is SSN-like to the memory store.
  const auto nine_digits = [](const std::string& hex) {
    std::size_t digits = 0;
    for (const char ch : hex + "x") {
      if (std::isdigit(static_cast<unsigned char>(ch))) {
        ++digits;
      } else if (digits == 9) {
        return true;
      } else {
        digits = 0;
      }
    }
    return false;
  };
  std::string content;
  // Tries "page 0", "page 1" and so on until one's digest holds such a run.
  for (int i = 0; content.empty(); ++i) {
    if (nine_digits(hash::sha256_hex("page " + std::to_string(i)))) content = "page " + std::to_string(i);
  }
  fake.fail_now.insert("s.png");
  const Json first = run({.paths = {scan("s.png", content)}});
  fake.fail_now.clear();
  const Json retried = retry_pipeline(project(), first["job_id"], std::nullopt, fake.stages());
  EXPECT_EQ(retried["status"], "completed");
  EXPECT_EQ(retried["k242"]["pre_failed"], Json::array({hash::sha256_hex(content)}));
  // The memory store kept no key, so its refusal did not stop the retry from completing.
  EXPECT_TRUE(assist::MemoryKvSession(vault.root(), "p", "pipeline").keys().empty());
}

// A save that fails at any point (a full disk, a crash) leaves a ledger that
// resumes to the same states as an uninterrupted run.
TEST_F(Runner, AFailedSaveAtAnyStepResumesToTheSameStates) {
  const std::vector<std::string> paths = {scan("one.png", "1"), scan("bad.png", "2"), scan("three.png", "3")};
  // A run with no faults gives the item states every resumed run must match.
  const Json clean = run({.paths = paths});
  const Json clean_items = ledger(clean["job_id"])["items"];
  // Fails the n-th rename in each pass, raising n until a run gets through with no rename left to
  // fail.
  for (int n = 1;; ++n) {
    testing::FaultEnv env;
    env.fail_nth(testing::FaultEnv::Op::kRename, n);
    std::string error;
    try {
      run_pipeline(project(env), {.paths = paths}, fake.stages());
    } catch (const IoError& e) {
      error = e.what();
    }
    if (error.empty()) break;  // no rename left to fail
    // Drops what was not synced, as a crash would.
    env.drop_unsynced_data();
    const std::vector<Json> jobs = list_jobs(project());
    Json newest;
    // Picks the newest saved job from this pass: not the clean run's, with a status and all three
    // items.
    for (const Json& j : jobs) {
      if (j["job_id"] != clean["job_id"] && !j["status"].is_null() && j["item_count"] == 3 &&
          (newest.is_null() || j["updated"] >= newest["updated"])) {
        newest = j;
      }
    }
    if (newest.is_null()) {
      // The first save failed: no job was made, and nothing of it is left.
      std::vector<std::string> names;
      for (const auto& e : stdfs::directory_iterator(vault.project("p") / "pipeline"))
        names.push_back(e.path().filename());
      EXPECT_EQ(names, std::vector<std::string>{clean["job_id"].get<std::string>() + ".json"}) << "rename " << n;
      continue;
    }
    // Resuming it must give the same items and status as the uninterrupted run.
    const Json resumed = run({.resume_job_id = newest["job_id"].get<std::string>()});
    EXPECT_EQ(ledger(resumed["job_id"])["items"], clean_items) << "rename " << n;
    EXPECT_EQ(resumed["status"], clean["status"]);
    // Removes this pass's ledger so that only the clean one is left for the next pass's checks.
    stdfs::remove(vault.project("p") / "pipeline" / (resumed["job_id"].get<std::string>() + ".json"));
  }
}

// A kill: the process stops at the n-th rename, before it happens. Stages
// catch every failure of their own work, so the kill is no std::exception.
struct Killed {};
// Counts renames down from n and throws on the n-th before forwarding it, so that rename never
// takes place.
class KillAt : public testing::FaultEnv {
 public:
  explicit KillAt(int n) : left_(n) {}
  void rename(const fs::Path& from, const fs::Path& to) override {
    if (--left_ == 0) throw Killed{};
    FaultEnv::rename(from, to);
  }

 private:
  int left_;
};

// The engine's own stages killed at each commit of a file in turn, then the
// data a crash would lose dropped: resuming the job gives the files of an
// uninterrupted run.
TEST(RealStages, AJobCutAtAnyWriteResumesToTheSameFiles) {
  // The decoded bytes get a different letter appended for a.png and c.png so the two have
  // different digests; b.png is not an image and fails.
  const std::string png = *base64::decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
  TempDir scans;
  const std::vector<std::string> paths = {scans.write("a.png", png + "a").string(),
                                          scans.write("b.png", "not an image").string(),
                                          scans.write("c.png", png + "c").string()};
  scans.write("a.txt", "Nato a Milano nel 1890");
  // Maps each regular file under processed/, by its path relative to the project, to its content,
  // skipping names starting with a dot.
  const auto files_of = [](const stdfs::path& project) {
    std::map<std::string, std::string> files;
    for (const auto& e : stdfs::recursive_directory_iterator(project / "processed")) {
      if (e.is_regular_file() && !e.path().filename().string().starts_with("."))
        files[stdfs::relative(e.path(), project).string()] = testing::read_file(e.path());
    }
    return files;
  };
  // The items of the first listed job, or a null Json when no job exists.
  const auto items_of = [](const Project& project) {
    const std::vector<Json> jobs = list_jobs(project);
    return jobs.empty() ? Json() : load_job(project, jobs.front()["job_id"]).to_json()["items"];
  };
  // A run with no faults in its own vault gives the files and states each cut run must reach.
  TempVault clean;
  clean.create_project("p");
  const Json clean_result = run_pipeline(clean.handle().project("p"), {.paths = paths});
  const Json clean_items = items_of(clean.handle().project("p"));
  const auto clean_files = files_of(clean.project("p"));
  {
    int resumed_runs = 0;
    // Each pass uses a fresh vault and kills at the n-th rename; the loop ends when a run finishes
    // before reaching n.
    for (int n = 1;; ++n) {
      TempVault vault;
      vault.create_project("p");
      KillAt env(n);
      bool failed = false;
      try {
        run_pipeline(vault.handle(env).project("p"), {.paths = paths});
      } catch (const Killed&) {
        failed = true;
      }
      if (!failed) break;
      env.drop_unsynced_data();
      const Project project = vault.handle().project("p");
      const std::vector<Json> jobs = list_jobs(project);
      if (jobs.empty()) continue;  // cut before the first save: nothing to resume
      // Resumes the job with the engine's own stages, with no paths given.
      const Json resumed = run_pipeline(project, {.resume_job_id = jobs.front()["job_id"].get<std::string>()});
      ++resumed_runs;
      EXPECT_EQ(resumed["status"], clean_result["status"]) << n;
      EXPECT_EQ(items_of(project), clean_items) << n;
      EXPECT_EQ(files_of(vault.project("p")), clean_files) << n;
    }
    EXPECT_GT(resumed_runs, 9);  // every file of every stage, and every ledger save, cut once
  }
}

}  // namespace
}  // namespace mirn::pipeline
