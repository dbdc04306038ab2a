// The pipeline family as its callers see it: the real engine in a temporary
// vault, over small images made here and the external suite's damaged ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/base64.h"
#include "common/hash.h"
#include "common/json.h"
#include "common/testing/harness.h"
#include "htr/image_testing.h"
#include "pipeline/ledger.h"
#include "pipeline/runner.h"

namespace mirn::pipeline {
namespace {

namespace stdfs = std::filesystem;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::TempVault;

// A valid 1 x 1 PNG.
std::string tiny_png() {
  return *base64::decode(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
}

struct PipelineCli : ::testing::Test {
  void SetUp() override { vault.create_project("p"); }
  // Every CLI call goes through here. The subcommand word is put in front and the two environment
  // names are mapped to no value. emplace leaves any value the caller already set for those names,
  // so a test can still pass its own.
  RunResult run(std::vector<std::string> args, RunOptions options = {}) const {
    options.env.emplace("TRANSKRIBUS_API_KEY", std::nullopt);
    options.env.emplace("MIRN_DOCPIPE_REQUIRE_GOAL", std::nullopt);
    args.insert(args.begin(), "pipeline");
    return vault.run(args, options);
  }
  // A page whose sibling text the mock recogniser reads.
  std::string page(const std::string& name, const std::string& text) const {
    const stdfs::path image = scans.write(name, tiny_png() + text);  // distinct content, same pixels
    // The sibling shares the image's stem, so "a.png" gets "a.txt", which holds the text the mock
    // recogniser is to return.
    scans.write(stdfs::path(name).replace_extension(".txt").string(), text);
    return image.string();
  }
  // Bytes that are not an image, under whatever name the caller picks. A .png name gets past the
  // extension check and fails later, in extract.
  std::string not_an_image(const std::string& name) const { return scans.write(name, "plain text").string(); }
  // The engine keeps each job's ledger at <project>/pipeline/<id>.json.
  stdfs::path ledger_path(const std::string& id) const { return vault.project("p") / "pipeline" / (id + ".json"); }
  Json ledger(const std::string& id) const { return json::parse(testing::read_file(ledger_path(id))); }
  static std::string job_of(const RunResult& r) {
    // Takes the text between "job=" and the next space. From "pipeline job=pipe_1 status=..." it
    // returns "pipe_1".
    const std::size_t at = r.out.find("job=");
    return r.out.substr(at + 4, r.out.find(' ', at) - at - 4);
  }
  // With --json the output is one summary line and then the result document. This skips the first
  // line and parses the rest.
  static Json json_after_line(const RunResult& r) { return json::parse(r.out.substr(r.out.find('\n') + 1)); }

  TempVault vault;
  TempDir scans;
};

TEST_F(PipelineCli, RunSummaryAndExitStatus) {
  // One readable page and one non-image in a single job. A partial job still exits 0. The ledger
  // keeps the items in the order of the --image flags, so items[1] is b.png.
  const RunResult partial = run(
      {"run", "--project", "p", "--image", page("a.png", "Nato a Milano"), "--image", not_an_image("b.png"), "--json"});
  ASSERT_EQ(partial.status, 0) << partial.err;
  EXPECT_EQ(partial.err, "");
  const std::string id = job_of(partial);
  EXPECT_EQ(testing::lines_of(partial.out)[0], "pipeline job=" + id + " status=partial completed=1 failed=1 items=2");
  const Json result = json_after_line(partial);
  EXPECT_EQ(result["job_id"], id);
  EXPECT_EQ(result["reads"][0]["transcript_excerpt"], "Nato a Milano");
  EXPECT_EQ(result["reads"][0]["ocr_weak"], false);
  const Json bad = ledger(id)["items"][1];
  EXPECT_EQ(bad["extract_status"], "failed");
  EXPECT_EQ(bad["error"], "all UDF pages failed");

  // When every item fails the exit status is 1, yet stderr stays empty. Without --json, stdout
  // holds only the summary line.
  const RunResult failed = run({"run", "--project", "p", "--image", not_an_image("c.jpg")});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "");
  EXPECT_EQ(testing::lines_of(failed.out),
            std::vector<std::string>{"pipeline job=" + job_of(failed) + " status=failed completed=0 failed=1 items=1"});
}

// Images that declare far more than they hold fail their pages for the
// price of a small run.
TEST_F(PipelineCli, ImagesThatDeclareMoreThanTheyHoldFailCheaply) {
  // Both files come from the image test helpers. In one, a chunk claims more bytes than the file
  // has; in the other, the compressed data expands beyond the declared rows.
  const std::string endless = scans.write("endless.png", htr::testing::png_with_endless_chunk()).string();
  const std::string inflating = scans.write("inflating.png", htr::testing::png_inflating_past_its_rows()).string();
  // run_measuring_memory does not go through the fixture's run(), so the subcommand and the
  // environment are spelled out here.
  const auto [r, peak_kib] = vault.run_measuring_memory(
      {"pipeline", "run", "--project", "p", "--image", endless, "--image", inflating},
      {.env = {{"TRANSKRIBUS_API_KEY", std::nullopt}, {"MIRN_DOCPIPE_REQUIRE_GOAL", std::nullopt}}});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.out.find(" status=failed completed=0 failed=2 items=2"), std::string::npos) << r.out;
  // peak_kib is in KiB, so the bound is 100 × 1024 = 102400 KiB, that is 100 MiB.
  EXPECT_LT(peak_kib, 100 * 1024);
  std::set<std::string> errors;
  // Extract writes processed/<sha>/udf.json for each document. The first page's error from every
  // such file goes into a set, which must hold exactly these two reasons and no other.
  for (const auto& entry : stdfs::recursive_directory_iterator(vault.project("p") / "processed")) {
    if (entry.path().filename() == "udf.json") {
      errors.insert(json::parse(testing::read_file(entry.path()))["pages"][0]["error"].get<std::string>());
    }
  }
  EXPECT_EQ(errors,
            (std::set<std::string>{"image open failed: the PNG chunk 'tEXt' runs past the end of the file",
                                   "image open failed: the image data inflates past what 1000\u00d71000 pixels need"}));
}

TEST_F(PipelineCli, FailureTable) {
  // One real page, shared by several cases. Making it writes only into the scans folder, not into
  // the vault.
  const std::string image = page("a.png", "x");
  // An image type the pipeline does not read: a bare ftyp box.
  const std::string heic = scans
                               .write("x.heic", std::string("\0\0\0\x18"
                                                            "ftypheic\0\0\0\0mif1heic",
                                                            24))
                               .string();
  // The main vault's pipeline folder. No case may create it, as the last check shows.
  const std::string jobs = (vault.project("p") / "pipeline").string();
  // A second vault where a plain file sits at p/pipeline, so writing a ledger there fails. This
  // drives the "file system" and "retry file system" cases.
  TempVault other;
  other.create_project("p");
  other.dir().write("p/pipeline", "a file where the folder goes");
  // Each case holds the args after "pipeline", extra environment, the vault to run in, and the
  // expected exit status and stderr. Usage errors exit 2 and other refusals exit 1. In "nothing
  // given is taken" each refused input is named, in the order given. The id ".." yields
  // ".../...json" because ".json" is appended to the id as written.
  const struct {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    const TempVault* in;
    int status;
    std::string err;  // exact, or a prefix ending in "*"
  } cases[] = {
      {"missing project", {"run", "--project", "nope", "--image", image}, {}, &vault, 1, "project not found: nope\n"},
      {"no inputs",
       {"run", "--project", "p", "--json"},
       {},
       &vault,
       1,
       "no image/PDF inputs — pass --image PATH, --sha, and/or --from-intake\n"},
      {"nothing given is taken",
       {"run", "--project", "p", "--image", heic, "--sha", "abc", "--sha", std::string(64, 'a'), "--from-intake"},
       {},
       &vault,
       1,
       "no image/PDF inputs — pass --image PATH, --sha, and/or --from-intake (not taken: '" + heic +
           "': .heic is not a type the pipeline reads; --sha 'abc': not a sha256 digest; --sha '" +
           std::string(64, 'a') +
           "': no intake item or blob of that digest; --from-intake: no new intake item is an image or PDF file; "
           "the pipeline reads .bmp, .gif, .jpg, .jpeg, .png, .tif, .tiff, .webp, and .pdf files)\n"},
      {"unknown stage",
       {"run", "--project", "p", "--image", image, "--stages", "extract, ocr"},
       {},
       &vault,
       1,
       "unknown stage: 'ocr'\n"},
      {"goal required",
       {"run", "--project", "p", "--image", image},
       {{"MIRN_DOCPIPE_REQUIRE_GOAL", "1"}},
       &vault,
       1,
       "goal hypothesis required (K289)\n"},
      {"unknown job",
       {"run", "--project", "p", "--job-id", "pipe_none"},
       {},
       &vault,
       1,
       "pipeline job not found: " + jobs + "/pipe_none.json\n"},
      {"job id of two segments",
       {"run", "--project", "p", "--job-id", "a/b"},
       {},
       &vault,
       1,
       "pipeline job not found: " + jobs + "/a/b.json\n"},
      {"file system", {"run", "--project", "p", "--image", image}, {}, &other, 1, "error: *"},
      {"status of unknown job",
       {"status", "--project", "p", "--job-id", ".."},
       {},
       &vault,
       1,
       "pipeline job not found: " + jobs + "/...json\n"},
      {"status of missing project", {"status", "--project", "nope"}, {}, &vault, 1, "project not found: nope\n"},
      {"retry of unknown job",
       {"retry", "--project", "p", "--job-id", "pipe_none"},
       {},
       &vault,
       1,
       "pipeline job not found: " + jobs + "/pipe_none.json\n"},
      {"retry in missing project",
       {"retry", "--project", "nope", "--job-id", "pipe_x"},
       {},
       &vault,
       1,
       "project not found: nope\n"},
      {"retry file system",
       {"retry", "--project", "p", "--job-id", "pipe_x"},
       {},
       &other,
       1,
       "pipeline job not found: *"},
      {"bad --stage", {"retry", "--project", "p", "--job-id", "j", "--stage", "ocr"}, {}, &vault, 2, "usage: *"},
      {"no --job-id", {"retry", "--project", "p"}, {}, &vault, 2, "usage: *"},
      {"no --project", {"status"}, {}, &vault, 2, "usage: *"},
      {"no subcommand", {}, {}, &vault, 2, "usage: *"},
      {"unknown subcommand", {"rerun", "--project", "p"}, {}, &vault, 2, "usage: *"},
  };
  // Each case gets "pipeline" in front and the goal variable mapped to no value, unless the case
  // set it, since emplace keeps an existing key. Unlike run(), the other variable is left alone.
  for (const auto& c : cases) {
    RunOptions options;
    options.env = c.env;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "pipeline");
    options.env.emplace("MIRN_DOCPIPE_REQUIRE_GOAL", std::nullopt);
    const RunResult r = c.in->run(args, options);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    // No refusal prints to stdout, even with --json.
    EXPECT_EQ(r.out, "") << c.name;
    // A trailing "*" turns the expected text into a prefix, so "usage: *" accepts any stderr that
    // starts with "usage: ".
    if (c.err.ends_with("*")) {
      EXPECT_TRUE(r.err.starts_with(c.err.substr(0, c.err.size() - 1))) << c.name << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << c.name;
    }
  }
  EXPECT_FALSE(stdfs::exists(jobs));  // no refusal wrote anything
}

TEST_F(PipelineCli, BadLedgersAreRefusedByName) {
  // A ledger cut off in the middle of its array, so it cannot be parsed.
  vault.dir().write("p/pipeline/pipe_torn.json", R"({"job_id": "pipe_torn", "items": [)");
  // This one parses, but its job_id differs from the file's name.
  vault.dir().write("p/pipeline/pipe_other.json", R"({"job_id": "pipe_else", "project_id": "p", "items": []})");
  // Here the names match, but project_id names another project, which also counts as not matching
  // its name.
  vault.dir().write("p/pipeline/pipe_foreign.json", R"({"job_id": "pipe_foreign", "project_id": "q", "items": []})");
  const std::string jobs = (vault.project("p") / "pipeline").string();
  // Each of run, status and retry must refuse the same three ledgers, with the same message and
  // exit status 1.
  for (const char* command : {"run", "status", "retry"}) {
    const struct {
      std::string id, err;
    } cases[] = {
        {"pipe_torn", "pipeline job ledger unreadable: " + jobs + "/pipe_torn.json\n"},
        {"pipe_other", "pipeline job ledger does not match its name: " + jobs + "/pipe_other.json\n"},
        {"pipe_foreign", "pipeline job ledger does not match its name: " + jobs + "/pipe_foreign.json\n"},
    };
    for (const auto& c : cases) {
      const RunResult r = run({command, "--project", "p", "--job-id", c.id});
      EXPECT_EQ(r.status, 1) << command << " " << c.id;
      EXPECT_EQ(r.err, c.err) << command << " " << c.id;
      EXPECT_EQ(r.out, "");
    }
  }
  // The listing passes over what it cannot read.
  const RunResult list = run({"status", "--project", "p"});
  EXPECT_EQ(list.status, 0);
  // Three files are written but two are counted: only the torn one, which cannot be parsed, is
  // left out.
  EXPECT_EQ(testing::lines_of(list.out)[0], "pipeline jobs=2 project=p");
}

// A run beside a destroy, which holds the project's writer lock from its
// receipt to the end of the shredding, waits for it and then fails, having
// written nothing, as the project is gone.
TEST_F(PipelineCli, ARunBesideADestroyFails) {
  const std::vector<std::string> args = {"run", "--project", "p", "--image", page("a.png", "Nato a Milano")};
  // The destroy is stopped at the rename its options name, while it holds the project's writer
  // lock.
  testing::StoppedRun destroy(vault, {"concierge", "destroy", "--project", "p", "--confirm", "DESTROY"},
                              {.rename_to = "/.destroying-", .before = true});
  ASSERT_TRUE(destroy.stopped()) << destroy.result().err;
  // A zero lock timeout makes the run refuse at once with "project busy" instead of waiting for
  // the lock.
  const RunResult busy = run(args, {.env = {{"MIRN_LOCK_TIMEOUT", "0"}}});
  EXPECT_EQ(busy.status, 1);
  EXPECT_EQ(busy.err, "project busy: p\n");
  // Once resumed, the destroy finishes. A run after it finds no project, prints nothing, and the
  // project folder is gone.
  EXPECT_EQ(destroy.resume().status, 0);
  const RunResult gone = run(args);
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "project not found: p\n");
  EXPECT_EQ(gone.out, "");
  EXPECT_FALSE(stdfs::exists(vault.project("p")));
}

// A run killed as it writes a document's files leaves their temporary files
// behind; the resumed job, holding the project's writer lock, clears them.
TEST_F(PipelineCli, AResumeClearsWhatAKilledRunLeft) {
  const std::string image = page("a.png", "Nato a Milano nel 1890");
  // A document's files live under processed/<sha256 of the image bytes>, so the folder is known
  // before any run.
  const stdfs::path processed = vault.project("p") / "processed" / hash::sha256_hex(testing::read_file(image));
  const stdfs::path jobs = vault.project("p") / "pipeline";
  // Returns the names in a directory, or an empty set when it does not exist yet, as before the
  // first run.
  const auto names_in = [](const stdfs::path& dir) {
    std::set<std::string> names;
    if (stdfs::is_directory(dir)) {
      for (const auto& e : stdfs::directory_iterator(dir)) names.insert(e.path().filename().string());
    }
    return names;
  };
  // Temporary names are cut just after ".tmp-", so ".udf.json.tmp-123" becomes ".udf.json.tmp-",
  // whatever suffix the engine adds. The search finds ".tmp-" at p, and substr keeps p + 5
  // characters.
  const auto temps = [&] {
    std::set<std::string> found;
    for (const std::string& name : names_in(processed)) {
      if (name.find(".tmp-") != std::string::npos) found.insert(name.substr(0, name.find(".tmp-") + 5));
    }
    return found;
  };
  // One pass per file, each stopping the run at the rename into that file. The second pass runs in
  // a project that already holds the first pass's finished job.
  for (const std::string file : {"udf.json", "structure.json"}) {
    // Ledgers that existed before this pass, so the single new file names the killed run's job.
    const std::set<std::string> ledgers = names_in(jobs);
    testing::StoppedRun killed(
        vault, {"pipeline", "run", "--project", "p", "--image", image}, {.rename_to = "/" + file, .before = true},
        {.env = {{"TRANSKRIBUS_API_KEY", std::nullopt}, {"MIRN_DOCPIPE_REQUIRE_GOAL", std::nullopt}}});
    ASSERT_TRUE(killed.stopped()) << file << ": " << killed.result().err;
    killed.kill();
    // Exactly one temporary is left: the one for the file being written when the run stopped.
    EXPECT_EQ(temps(), std::set<std::string>{"." + file + ".tmp-"}) << file;
    std::vector<std::string> added;
    for (const std::string& name : names_in(jobs)) {
      if (!ledgers.contains(name)) added.push_back(name);
    }
    ASSERT_EQ(added.size(), 1u) << file;
    // The job id is the ledger's file name without ".json".
    const std::string id = stdfs::path(added[0]).stem().string();
    // Resuming by --job-id must remove the leftover temporary and complete the job.
    const RunResult resumed = run({"run", "--project", "p", "--job-id", id});
    EXPECT_EQ(resumed.status, 0) << file << ": " << resumed.err;
    EXPECT_EQ(ledger(id)["status"], "completed") << file;
    EXPECT_TRUE(temps().empty()) << file;
  }
}

TEST_F(PipelineCli, StageListsAndResume) {
  const std::string image = page("a.png", "Nato a Milano nel 1890");
  // A stage list of only commas and spaces holds no stage, so the job gets all three, in their
  // order.
  const RunResult commas = run({"run", "--project", "p", "--image", image, "--stages", " , ,"});
  EXPECT_EQ(ledger(job_of(commas))["stages"], (Json{"extract", "structure", "index"}));

  // With only extract listed, structure is marked skipped rather than left pending.
  const RunResult only = run({"run", "--project", "p", "--image", image, "--stages", "extract"});
  const std::string id = job_of(only);
  EXPECT_EQ(ledger(id)["items"][0]["structure_status"], "skipped");
  // Without --stages, a resumed job gets all three.
  const RunResult resumed = run({"run", "--project", "p", "--job-id", id, "--json"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  // The resume runs structure and index on the item whose extract is already ok.
  EXPECT_EQ(testing::lines_of(resumed.out)[0], "pipeline job=" + id + " status=completed completed=1 failed=0 items=1");
  const Json stored = ledger(id);
  EXPECT_EQ(stored["stages"], (Json{"extract", "structure", "index"}));
  EXPECT_EQ(stored["items"][0]["index_status"], "ok");
}

TEST_F(PipelineCli, StatusOneJobOrTheList) {
  // With no jobs, the output is the summary line followed by the JSON, checked byte for byte with
  // its two-space indent.
  const RunResult empty = run({"status", "--project", "p", "--json"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "pipeline jobs=0 project=p\n{\n  \"project_id\": \"p\",\n  \"jobs\": []\n}\n");

  const std::string a = job_of(run({"run", "--project", "p", "--image", page("a.png", "x")}));
  const std::string b = job_of(run({"run", "--project", "p", "--image", not_an_image("b.png")}));
  // a's ledger is made an hour older, so the listing's order does not rest on the two runs'
  // timestamps. The newer job, b, comes first.
  stdfs::last_write_time(ledger_path(a), stdfs::file_time_type::clock::now() - std::chrono::hours(1));
  const RunResult list = run({"status", "--project", "p"});
  EXPECT_EQ(testing::lines_of(list.out),
            (std::vector<std::string>{"pipeline jobs=2 project=p", "  " + b + " status=failed completed=0 failed=1",
                                      "  " + a + " status=completed completed=1 failed=0"}));

  // For one job with --json, the keys must come in exactly this order, and items must equal the
  // ledger's.
  const RunResult one = run({"status", "--project", "p", "--job-id", a, "--json"});
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(testing::lines_of(one.out)[0], "pipeline job=" + a + " status=completed completed=1 failed=0");
  const Json summary = json_after_line(one);
  EXPECT_EQ(testing::keys_of(summary),
            (std::vector<std::string>{"job_id", "project_id", "status", "stages", "cursor", "completed", "failed",
                                      "items", "created", "updated"}));
  EXPECT_EQ(summary["items"], ledger(a)["items"]);
}

TEST_F(PipelineCli, RetryRunsTheFailedItemsAgain) {
  // The file has an image name but text content. It fails extract now and can be fixed in place
  // later, because the ledger keeps its path.
  const stdfs::path fixable = scans.write("fix.png", "not yet an image");
  const RunResult first = run({"run", "--project", "p", "--image", page("a.png", "x"), "--image", fixable.string()});
  const std::string id = job_of(first);
  const RunResult still = run({"retry", "--project", "p", "--job-id", id, "--json"});
  // A partial retry exits 0. fix.png is still failed, so k242 is not verified. The earliest wrong
  // step is 1, fix.png's index among the items.
  EXPECT_EQ(still.status, 0);  // partial
  EXPECT_EQ(testing::lines_of(still.out)[0], "pipeline retry job=" + id + " status=partial completed=1 failed=1");
  const Json result = json_after_line(still);
  EXPECT_EQ(result["k242"]["verified"], false);
  EXPECT_EQ(result["k256_earliest_wrong"]["step"], 1);

  // The same path now holds a valid PNG, so retrying extract succeeds and no item that failed
  // before is still failed.
  scans.write("fix.png", tiny_png());
  const RunResult fixed = run({"retry", "--project", "p", "--job-id", id, "--stage", "extract", "--json"});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(json_after_line(fixed)["status"], "completed");
  EXPECT_EQ(json_after_line(fixed)["k242"]["verified"], true);

  // A job whose only item fails: retry exits 1, stderr stays empty, and stdout holds just the
  // summary line.
  const std::string lone = job_of(run({"run", "--project", "p", "--image", not_an_image("z.png")}));
  const RunResult failed = run({"retry", "--project", "p", "--job-id", lone});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "");
  EXPECT_EQ(failed.out, "pipeline retry job=" + lone + " status=failed completed=0 failed=1\n");
}

// Damaged files others made: each fails with the extract stage's own reason,
// a resume re-runs only what failed and ends alike, and nothing is written
// outside the project.
TEST_F(PipelineCli, DamagedImagesOfTheExternalSuite) {
  // The test reads images another package installs and is skipped where that folder is absent.
  const stdfs::path root = "/usr/libexec/installed-tests/gdk-pixbuf/test-images";
  if (!stdfs::is_directory(root)) GTEST_SKIP() << "gdk-pixbuf-tests is not installed";
  std::vector<std::string> args = {"run", "--project", "p", "--image", page("good.png", "Nato a Milano")};
  std::map<std::string, stdfs::file_time_type> before;
  // Only files with an extension the pipeline reads are passed, from both subfolders. Each
  // folder's modification time is kept to show later that nothing was written there.
  for (const char* sub : {"fail", "randomly-modified"}) {
    for (const auto& entry : stdfs::directory_iterator(root / sub)) {
      const std::string ext = entry.path().extension().string();
      if (!is_input_extension(ext)) continue;
      args.push_back("--image");
      args.push_back(entry.path().string());
    }
    before[sub] = stdfs::last_write_time(root / sub);
  }
  // That is the good page plus at least twenty damaged files.
  ASSERT_GT(args.size(), 20u);
  const RunResult r = run(args);
  // The good page completes, so the job is partial and exits 0.
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string id = job_of(r);
  const Json first = ledger(id);
  EXPECT_EQ(first["status"], "partial");
  // Each failing item's first UDF page error must be one of these, or start with "image open
  // failed: ". A missing error counts as the empty string, which fails the check.
  const std::set<std::string> known = {"unidentified or corrupt image", "empty file", "empty image dimensions"};
  for (const Json& item : first["items"]) {
    if (item["extract_status"] == "ok") continue;
    const std::string sha = item["sha256"];
    const Json udf = json::parse(testing::read_file(vault.project("p") / "processed" / sha / "udf.json"));
    const std::string reason = udf["pages"][0]["error"].is_string() ? udf["pages"][0]["error"].get<std::string>() : "";
    EXPECT_TRUE(known.count(reason) || reason.starts_with("image open failed: ")) << item["path"] << ": " << reason;
    EXPECT_EQ(item["error"], "all UDF pages failed");
  }
  // The resume must store the same items and the same completed count.
  const RunResult again = run({"run", "--project", "p", "--job-id", id});
  EXPECT_EQ(again.status, 0);
  const Json second = ledger(id);
  EXPECT_EQ(second["items"], first["items"]);
  EXPECT_EQ(second["completed"], first["completed"]);
  // A folder's time changes when entries in it are added, removed or renamed, so equal times show
  // that none were.
  for (const char* sub : {"fail", "randomly-modified"}) EXPECT_EQ(stdfs::last_write_time(root / sub), before[sub]);
}

}  // namespace
}  // namespace mirn::pipeline
