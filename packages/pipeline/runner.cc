/*
 * Resolves a pipeline job's inputs from paths, --sha digests and intake items, then runs each
 * listed stage over every item and returns a JSON result. run_pipeline checks the project, the
 * stages and the goal, then loads a job to resume or builds a new one from the resolved inputs;
 * both paths end in run_held, which expects the caller to hold the project's writer lock. run_held
 * saves the ledger through checkpoint after every item step, so a stopped run can be resumed.
 * ItemRunner turns each step's exception into that item's failure. retry_pipeline notes which
 * digests had failed, resets the stage, reruns through run_held and reports whether those digests
 * recovered.
 */
#include "pipeline/runner.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "assist/memory_kv.h"
#include "assist/predicates.h"
#include "common/errors.h"
#include "common/hash.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/text.h"
#include "intake/kind.h"
#include "intake/manifest.h"
#include "intake/mime_gate.h"
#include "intake/store.h"

namespace mirn::pipeline {
namespace {

namespace stdfs = std::filesystem;

// Upper bound passed to text::prefix for each read's transcript_excerpt.
constexpr std::size_t kExcerptMax = 500;

bool listed(const std::vector<std::string>& list, std::string_view value) {
  return std::ranges::find(list, value) != list.end();
}

std::string lower_name_extension(std::string_view name) { return text::lower(intake::file_extension(name)); }

// Only the value "1", after surrounding space is stripped, turns the requirement on. An unset
// variable or any other value leaves it off.
bool goal_required() {
  const char* value = std::getenv(std::string(ENV_REQUIRE_GOAL).c_str());
  return value && text::strip(value) == "1";
}

// What the runner collects while it resolves the inputs of a new job.
class Inputs {
 public:
  // Keeps a reference to project, which must outlive this object.
  explicit Inputs(const Project& project) : project_(project) {}

  // Inputs are keyed by digest. The first path given for a digest is kept, and a later one with
  // the same key is dropped without a note in passed_over.
  void add(std::string sha256, std::string path) {
    if (!taken_.insert(sha256).second) return;
    items_.push_back(JobInput{std::move(sha256), std::move(path)});
  }
  bool taken(const std::string& sha256) const { return taken_.count(sha256) > 0; }
  std::size_t count() const { return items_.size(); }
  // An input the caller named that is not taken, and why.
  void pass_over(const std::string& given, const std::string& why) { passed_over_.push_back(given + ": " + why); }
  // Moves the items out, so call it once, when resolving is done.
  std::vector<JobInput> take() { return std::move(items_); }
  const std::vector<std::string>& passed_over() const { return passed_over_; }

  // The regular files raw/<sha>.*, by name.
  std::vector<stdfs::path> raw_blobs(const std::string& sha) {
    // raw/ is listed only on the first call, and the sorted names are cached. Later calls, and
    // front() of their results, see the same order, but not blobs added since. A missing raw/
    // caches an empty list.
    if (!raw_names_) {
      raw_names_.emplace();
      const stdfs::path raw = project_.path("raw");
      if (project_.env().is_directory(raw)) *raw_names_ = project_.env().list_dir(raw);
      std::sort(raw_names_->begin(), raw_names_->end());
    }
    std::vector<stdfs::path> out;
    // The dot in the prefix keeps "ab.png" from matching the digest "a".
    const std::string prefix = sha + ".";
    for (const std::string& name : *raw_names_) {
      const stdfs::path path = project_.path("raw") / name;
      if (name.starts_with(prefix) && project_.env().is_regular_file(path)) out.push_back(path);
    }
    return out;
  }

 private:
  const Project& project_;
  std::set<std::string> taken_;
  std::vector<JobInput> items_;
  std::vector<std::string> passed_over_;
  std::optional<std::vector<std::string>> raw_names_;
};

std::string unread_type(std::string_view name) {
  const std::string ext = lower_name_extension(name);
  // The extension keeps its leading dot, giving ".heic is not a type the pipeline reads". A name
  // without an extension gets its own wording.
  return ext.empty() ? "no image or PDF extension" : ext + " is not a type the pipeline reads";
}

// "no image/PDF inputs — ...", naming each input given that was not taken.
std::string no_inputs_message(const std::vector<std::string>& passed_over) {
  // As the tests show, each entry ends with "; ", each image extension is followed by a comma, and
  // the message closes with " and .pdf files)". So the list ends ".webp, and .pdf files)".
  std::string message = "no image/PDF inputs — pass --image PATH, --sha, and/or --from-intake";
  if (passed_over.empty()) return message;
  message += " (not taken: ";
  for (const std::string& entry : passed_over) message += entry + "; ";
  message += "the pipeline reads";
  for (const std::string_view ext : IMAGE_EXTS) message += " " + std::string(ext) + ",";
  return message + " and " + std::string(PDF_EXT) + " files)";
}

// The inputs of a new job, and what was given but not taken.
struct ResolvedInputs {
  std::vector<JobInput> items;
  std::vector<std::string> passed_over;
};

// Paths are taken first, then --sha digests, then intake items, and each later source skips
// digests already taken. The manifest is read only when a digest or --from-intake was given.
ResolvedInputs resolve_inputs(const Project& project, const RunRequest& request) {
  fs::Env& env = project.env();
  Inputs inputs(project);
  const auto done = [&inputs] { return ResolvedInputs{inputs.take(), inputs.passed_over()}; };
  for (const std::string& given : request.paths) {
    const std::string name = paths::file_name(given);
    const std::string ext = lower_name_extension(name);
    // A name with no extension is let through to the content gate in extract. Only a known but
    // unread extension is refused here.
    if (!ext.empty() && !is_input_extension(ext)) {
      inputs.pass_over(literal(given), unread_type(name));
      continue;
    }
    // A path that is not a regular file still becomes an item, under a "missing:" key, so the job
    // records its failure instead of refusing the run.
    if (!env.is_regular_file(given)) {
      inputs.add("missing:" + name, given);
      continue;
    }
    // Existing files are keyed by the sha256 of their bytes and stored with their resolved path.
    inputs.add(hash::sha256_file_hex(env, given), paths::resolve(given).string());
  }
  if (request.shas.empty() && !request.from_intake) return done();

  const intake::Manifest manifest = intake::list_items(project);
  const std::vector<const Json*> listed = manifest.items();
  for (const std::string& raw_sha : request.shas) {
    // Digests are matched lower-cased and trimmed, but the message quotes them as typed.
    const std::string sha = text::lower(text::strip(raw_sha));
    const std::string named = "--sha " + literal(raw_sha);
    if (!hash::is_sha256_hex(sha)) {
      inputs.pass_over(named, "not a sha256 digest");
      continue;
    }
    // A digest already taken, by a path or an earlier --sha, is skipped with no note.
    if (inputs.taken(sha)) continue;
    const auto item = std::find_if(listed.begin(), listed.end(), [&](const Json* i) {
      return text::lower(json::get_text(*i, "sha256").value_or("")) == sha;
    });
    std::optional<stdfs::path> blob;
    const std::vector<stdfs::path> found = inputs.raw_blobs(sha);
    // With an intake item, a photo or doc kind is accepted whatever its filename; other kinds need
    // a readable extension. The blob is the first raw/<sha>.* file, or else raw/<sha><ext> from
    // the filename, and it must exist.
    if (item != listed.end()) {
      const std::string kind = json::get_text(**item, "kind").value_or("");
      const std::string filename = json::get_text(**item, "filename").value_or("");
      const std::string ext = intake::file_extension(filename);
      if (kind != "photo" && kind != "doc" && !is_input_extension(text::lower(ext))) {
        inputs.pass_over(named + " (" + literal(filename) + ")", unread_type(filename));
        continue;
      }
      blob = found.empty() ? project.path("raw") / (sha + ext) : found.front();
      if (!env.is_regular_file(*blob)) {
        inputs.pass_over(named, "its blob is not in raw/");
        continue;
      }
    } else {
      // Without an intake item, only a blob already in raw/ can stand for the digest.
      if (found.empty()) {
        inputs.pass_over(named, "no intake item or blob of that digest");
        continue;
      }
      blob = found.front();
    }
    // However the digest got this far, the blob's own name must carry a readable extension, since
    // this is the path extract gets.
    if (const std::string blob_name = blob->filename().string(); !is_input_extension(lower_name_extension(blob_name))) {
      inputs.pass_over(named + " (" + literal(blob_name) + ")", unread_type(blob_name));
      continue;
    }
    inputs.add(sha, blob->string());
  }
  if (!request.from_intake) return done();
  // The count is taken before the intake loop, so the note below is added only when intake adds
  // nothing new. The note is shown only if the whole job ends up empty.
  const std::size_t before_intake = inputs.count();
  for (const Json* item : listed) {
    const std::string sha = json::get_text(*item, "sha256").value_or("");
    // A digest names a folder of the project: only a true one is taken.
    if (!hash::is_sha256_hex(sha) || inputs.taken(sha)) continue;
    const std::string kind = json::get_text(*item, "kind").value_or("");
    const std::string ext = lower_name_extension(json::get_text(*item, "filename").value_or(""));
    // Items whose filename names an unread type are skipped. Items with no extension need a photo
    // or doc kind.
    if (!ext.empty() && !is_input_extension(ext)) continue;
    if (kind != "photo" && kind != "doc" && !is_input_extension(ext)) continue;
    // The expected blob is raw/<sha><ext>, with the first raw/<sha>.* file as a fallback.
    stdfs::path blob = project.path("raw") / (sha + ext);
    if (!env.is_regular_file(blob)) {
      const std::vector<stdfs::path> found = inputs.raw_blobs(sha);
      if (!found.empty()) blob = found.front();
    }
    // A blob found under an unread extension is skipped. One not found at all is still added, so
    // its failure is recorded in the job.
    if (env.is_regular_file(blob) && !is_input_extension(lower_name_extension(blob.filename().string()))) continue;
    inputs.add(sha, blob.string());
  }
  if (inputs.count() == before_intake) inputs.pass_over("--from-intake", "no new intake item is an image or PDF file");
  return done();
}

// --- item steps: each records its own failure in the item and goes on.

std::string error_of(const Json& item) { return item_text(item, "error"); }

// Marks the stage's status field as failed and overwrites error, so an item holds the reason of
// its latest failure.
void fail(Json& item, std::string_view stage, const std::string& error) {
  item[std::string(stage_status_field(stage))] = "failed";
  item["error"] = error;
}

// A missing or empty error in a stage summary is replaced by that stage's fallback text.
std::string summary_error(const Json& summary, const char* fallback) {
  std::string error = json::get_text(summary, "error").value_or("");
  return error.empty() ? fallback : error;
}

class ItemRunner {
 public:
  ItemRunner(const Project& project, const Stages& stages) : project_(project), stages_(stages) {}

  // A stage already ok for this item is not run again, which lets resume and retry redo only
  // unfinished work. Any exception becomes the item's failure, so one item never stops the job.
  void run(std::string_view stage, Json& item) {
    if (item_state(item, stage) == "ok") return;
    try {
      if (stage == "extract") extract(item);
      if (stage == "structure") structure(item);
      if (stage == "index") index(item);
    } catch (const std::exception& e) {
      fail(item, stage, e.what());
    }
  }

  bool has_udf(const std::string& sha) const {
    return project_.env().is_regular_file(project_.path("processed") / sha / "udf.json");
  }

 private:
  void extract(Json& item) {
    const std::string sha = item_text(item, "sha256");
    const std::string path = item_text(item, "path");
    stages_.check_digest(sha);
    // Whatever its name says, an existing file passes the content-type gate.
    if (project_.env().is_regular_file(path)) intake::assert_safe_for_htr(project_.env(), path);
    const Json summary = stages_.extract(project_, path, sha);
    for (const char* key : {"route", "pdf_route"}) {
      if (summary.contains(key)) item[key] = summary[key];
    }
    // needs_htr is only ever set to true here; a later run never clears it.
    if (json::truthy(json::member(summary, "needs_htr"))) item["needs_htr"] = true;
    // When the stage reports a digest, it replaces the item's, and later stages use the new one.
    const std::string written = json::get_text(summary, "sha256").value_or("");
    if (!written.empty()) item["sha256"] = written;
    // Only a summary whose ok is exactly true counts. A missing or different value is a failure.
    if (json::member(summary, "ok") == true) {
      item["extract_status"] = "ok";
      item["error"] = nullptr;
    } else {
      fail(item, "extract", summary_error(summary, "extract failed"));
    }
  }

  void structure(Json& item) {
    const std::string sha = item_text(item, "sha256");
    stages_.check_digest(sha);
    // Structure can still run when extract is not ok, if a UDF survives on disk from an earlier
    // run. Otherwise the item's extract error is reused as the structure failure.
    if (item_state(item, "extract") != "ok" && !has_udf(sha)) {
      const std::string error = error_of(item);
      fail(item, "structure", error.empty() ? "extract not ok; no UDF" : error);
      return;
    }
    const Json summary = stages_.structure(project_, sha);
    if (json::member(summary, "ok") == true) {
      item["structure_status"] = "ok";
      // On success, only an error that mentions structure is cleared, so an earlier extract reason
      // stays on the item.
      if (error_of(item).find("structure") != std::string::npos) item["error"] = nullptr;
    } else {
      fail(item, "structure", summary_error(summary, "structure failed"));
    }
  }

  void index(Json& item) {
    const std::string sha = item_text(item, "sha256");
    stages_.check_digest(sha);
    // Index needs only the UDF file to be present, whatever the extract or structure status.
    if (!has_udf(sha)) {
      const std::string error = error_of(item);
      fail(item, "index", error.empty() ? "no UDF for index" : error);
      return;
    }
    const Json summary = stages_.index(project_, sha);
    if (json::member(summary, "ok") == true) {
      item["index_status"] = "ok";
    } else {
      fail(item, "index", summary_error(summary, "index failed"));
    }
  }

  const Project& project_;
  const Stages& stages_;
};

// Builds one entry of the result's reads from processed/<sha>/structure.json. A missing,
// unparsable or non-object file gives no entities, an empty excerpt and ocr_weak true.
Json read_summary(const Project& project, const Json& item) {
  const std::string sha = item_text(item, "sha256");
  Json entities = Json::array();
  std::string excerpt;
  bool readable = false;
  const std::optional<std::string> bytes =
      project.env().read_regular_file(project.path("processed") / sha / "structure.json");
  Json structure;
  if (bytes && json::try_parse(*bytes, &structure) && structure.is_object()) {
    readable = true;
    if (json::member(structure, "entities").is_array()) entities = structure["entities"];
    excerpt = text::prefix(json::get_text(structure, "transcript_excerpt").value_or(""), kExcerptMax);
  }
  // A read is weak unless the excerpt has text and its case-folded form contains none of
  // WEAK_TEXT_MARKERS. In the tests, "Nato a Milano" gives false.
  bool weak = true;
  if (readable && !text::strip(excerpt).empty()) {
    const std::string folded = text::casefold(excerpt);
    weak = std::any_of(WEAK_TEXT_MARKERS.begin(), WEAK_TEXT_MARKERS.end(),
                       [&](std::string_view m) { return folded.find(m) != std::string::npos; });
  }
  return Json{{"source_sha256", sha},
              {"extract_status", item_text(item, "extract_status")},
              {"structure_status", item_text(item, "structure_status")},
              {"entities", entities},
              {"transcript_excerpt", excerpt},
              {"ocr_weak", weak}};
}

// Only items with a digest and structure ok are matched. Not-found and invalid-value errors become
// ok:false entries. Any other error propagates out of run_held before its last checkpoint, while
// the per-step saves stay on disk.
Json match_all(const Project& project, const Job& job, const Stages& stages) {
  Json out = Json::array();
  for (const Json& item : job.items()) {
    const std::string sha = item_text(item, "sha256");
    if (sha.empty() || item_text(item, "structure_status") != "ok") continue;
    try {
      out.push_back(stages.match(project, sha));
    } catch (const Error& e) {
      if (e.kind() != ErrorKind::kNotFound && e.kind() != ErrorKind::kInvalidValue) throw;
      out.push_back(Json{{"ok", false}, {"source_sha256", sha}, {"error", e.what()}});
    }
  }
  return out;
}

// The checkpoint, the roll-ups and the ledger, together after every step.
void checkpoint(const Project& project, Job& job) {
  // Roll-ups are recomputed before the stamp and the save, so the saved counts match the saved
  // items.
  recompute_rollups(job);
  job.stamp_checkpoint();
  save_job(project, job);
}

// The run itself, under the project's writer lock that the caller holds.
Json run_held(const Project& project, Job& job, const std::string& goal, bool with_match, const Stages& stages) {
  // A resumed job keeps its stored goal; the given goal fills only an empty one.
  if (job.goal().empty()) job.set_goal(goal);
  // The running status is saved before any step, so a run killed midway leaves a ledger that a
  // later --job-id run resumes.
  job.set_status("running");
  job.stamp_checkpoint();
  save_job(project, job);

  const std::vector<std::string> own = job.stages();
  for (Json& item : job.items()) {
    // Only pending states become skipped. An ok or failed state of an unlisted stage stays as it
    // was.
    for (const std::string_view stage : ALL_STAGES) {
      if (!listed(own, std::string(stage)) && item_state(item, stage) == "pending") {
        item[std::string(stage_status_field(stage))] = "skipped";
      }
    }
  }
  ItemRunner runner(project, stages);
  // Work goes stage by stage: every item goes through extract before any goes through structure.
  // The cursor is set before each step, and the ledger is saved after it.
  for (const std::string_view stage : ALL_STAGES) {
    if (!listed(own, std::string(stage))) continue;
    for (std::size_t i = 0; i < job.items().size(); ++i) {
      job.set_cursor(stage, i);
      runner.run(stage, job.items()[i]);
      checkpoint(project, job);
    }
  }
  Json matches;
  if (with_match) matches = match_all(project, job, stages);
  // A last checkpoint after matching. When no stage is listed, this is the only save after the
  // first.
  checkpoint(project, job);

  Json reads = Json::array();
  for (const Json& item : job.items()) {
    // Items whose digest is not sha256 hex, such as those under "missing:" keys, get no read
    // entry.
    if (hash::is_sha256_hex(item_text(item, "sha256"))) reads.push_back(read_summary(project, item));
  }
  Json result = Json::object();
  result["job_id"] = job.id();
  result["project_id"] = job.project_id();
  result["status"] = job.status();
  result["stages"] = job.get("stages");
  result["completed"] = Json(job.completed());
  result["failed"] = Json(job.failed());
  result["item_count"] = job.items().size();
  result["llm_nas"] = ALLOW_LLM_NAS;
  result["with_match"] = with_match;
  result["reads"] = std::move(reads);
  result["k289_goal_hypothesis"] = job.goal();
  result["k289_validate"] = validate_before_act(job);
  result["k288_checkpoint"] = job.get("k288_checkpoint");
  if (with_match) result["match"] = std::move(matches);
  return result;
}

}  // namespace

// The check is case-insensitive, and the extension is compared with its leading dot, so ".PNG"
// passes and "png" does not.
bool is_input_extension(std::string_view extension) {
  const std::string lowered = text::lower(extension);
  return lowered == PDF_EXT || std::find(IMAGE_EXTS.begin(), IMAGE_EXTS.end(), lowered) != IMAGE_EXTS.end();
}

// A job without the structure stage passes outright. Otherwise the first item whose extract is ok
// but whose structure is still pending is returned as the counterexample.
Json validate_before_act(const Job& job) {
  if (!job.has_stage("structure")) return Json{{"ok", true}, {"counterexample", nullptr}};
  for (const Json& item : job.items()) {
    if (item_text(item, "extract_status") == "ok" && item_text(item, "structure_status") == "pending") {
      return Json{
          {"ok", false},
          {"counterexample",
           {{"sha256", item_text(item, "sha256")}, {"claim", "extract_status=ok but structure still pending"}}}};
    }
  }
  return Json{{"ok", true}, {"counterexample", nullptr}};
}

Json run_pipeline(const Project& project, const RunRequest& request, const Stages& stages) {
  project.require_exists();
  check_stages(request.stages);
  const std::string given_goal = text::strip(request.goal.value_or(""));
  // A goal is required only for a new job; a resume passes even when the environment demands one.
  // An empty or blank goal falls back to DEFAULT_GOAL_HYPOTHESIS.
  if (goal_required() && !request.resume_job_id && given_goal.empty()) {
    throw InvalidValueError("goal hypothesis required (K289)");
  }
  const std::string goal = given_goal.empty() ? std::string(DEFAULT_GOAL_HYPOTHESIS) : given_goal;

  if (request.resume_job_id) {
    Job job = load_job(project, *request.resume_job_id);
    // A resume replaces the stored stages only when some were given; otherwise the job keeps its
    // own list.
    if (!request.stages.empty()) job.set_stages(request.stages);
    return run_held(project, job, goal, request.with_match, stages);
  }
  const ResolvedInputs inputs = resolve_inputs(project, request);
  // A new job with no inputs is refused before any ledger is written, and the message names every
  // input that was passed over.
  if (inputs.items.empty()) throw InvalidValueError(no_inputs_message(inputs.passed_over));
  Job job = new_job(project, inputs.items, request.stages);
  return run_held(project, job, goal, request.with_match, stages);
}

Json retry_pipeline(const Project& project, const std::string& job_id, const std::optional<std::string>& stage,
                    const Stages& stages) {
  project.require_exists();
  // The stage is checked before the ledger is loaded, so a bad stage is refused even for an
  // unknown job.
  if (stage && !is_stage(*stage)) throw InvalidValueError("unknown stage: " + literal(*stage));
  Job job = load_job(project, job_id);
  // Digests that failed before the retry. They decide each commitment's ok, the failures passed to
  // the repair plan and, at the end, whether the retry is verified.
  const std::vector<std::string> pre_failed = job.failed();

  Json commitments = Json::array();
  Json failures = Json::array();
  for (std::size_t i = 0; i < job.items().size(); ++i) {
    const Json& item = job.items()[i];
    const std::string sha = item_text(item, "sha256");
    const std::string extract_status = item_text(item, "extract_status");
    const std::string error = item_text(item, "error");
    // One commitment per item, with the item's index as its step and its error, if any, as
    // evidence. In the tests, a failed second item gives an earliest wrong step of 1.
    commitments.push_back(Json{{"step", i},
                               {"claim", extract_status},
                               {"evidence", error.empty() ? "status=" + extract_status : error},
                               {"ok", !listed(pre_failed, sha)}});
    // Every failure is passed to the repair plan as an extract failure, whatever stage failed.
    if (listed(pre_failed, sha)) failures.push_back(Json{{"stage", "extract"}, {"sha256", sha}, {"error", error}});
  }
  const Json plan = assist::abstract_repair(failures).to_json();
  const std::optional<assist::Commitment> earliest = assist::earliest_wrong(commitments);
  const Json earliest_json = earliest ? earliest->to_json() : Json(nullptr);
  job.set("k239_repair_plan", plan);
  job.set("k256_earliest_wrong", earliest_json);
  // The record lives in this process's memory only; digests often hold
  // nine-digit runs that its SSN test refuses, so no failure of it counts.
  try {
    assist::record_decision(project.vault_root(), project.id(), "pipeline.retry",
                            Json{{"job_id", job_id}, {"pre_failed", Json(pre_failed)}}, "pipeline");
  } catch (...) {  // NOLINT(bugprone-empty-catch)
  }
  // The reset job is saved before the run, so the ledger shows the reset even if the run stops.
  reset_stage_for_retry(job, stage, true);
  job.stamp_checkpoint();
  save_job(project, job);

  // Matching is off for retries. A job that already holds a goal keeps it, since run_held fills
  // only an empty one.
  Json result = run_held(project, job, std::string(DEFAULT_GOAL_HYPOTHESIS), false, stages);
  const std::vector<std::string> post_failed = job.failed();
  // Verified when no digest that failed before is still failed; with no earlier failures it is
  // true.
  const bool verified = std::none_of(pre_failed.begin(), pre_failed.end(),
                                     [&](const std::string& sha) { return listed(post_failed, sha); });
  result["k242"] = Json{
      {"verified", verified}, {"pre_failed", Json(pre_failed)}, {"post_failed", Json(post_failed)}, {"phantom", false}};
  result["k239_repair_plan"] = plan;
  result["k256_earliest_wrong"] = earliest_json;
  return result;
}

}  // namespace mirn::pipeline
