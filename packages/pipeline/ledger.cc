/*
 * Keeps each pipeline job as one JSON ledger in the project's pipeline folder and holds the rules
 * for creating, saving, loading, listing and updating it. new_job builds a document with every
 * item pending in all three stage fields, then save_job stamps `updated` and writes it through the
 * project's env. load_job reads it back and refuses any ledger whose job_id or project_id differ
 * from what was asked. Job edits its document in place, so members it does not touch stay as
 * loaded. reset_stage_for_retry ends by calling recompute_rollups, which derives completed, failed
 * and status from the item states; stamp_checkpoint copies whatever roll-ups are stored at the
 * time.
 */
#include "pipeline/ledger.h"

#include <algorithm>

#include "common/clock.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/literal.h"

namespace mirn::pipeline {
namespace {

// Every ledger is named <job_id> plus this suffix; list_jobs strips it to get a name when a
// document has no job_id.
constexpr std::string_view kLedgerSuffix = ".json";

// Only computes the path. pipeline_dir is what creates the folder, and list_jobs uses this one so
// that listing never creates it.
std::filesystem::path ledger_dir(const Project& project) { return project.path("pipeline"); }

std::string now_iso(const Project& project) { return clock::utc_iso(project.clock().now()); }

// An empty suffix always matches. A text shorter than the suffix returns false before substr, so
// substr never starts before the beginning.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

NotFoundError job_not_found(const std::filesystem::path& path) {
  return NotFoundError("pipeline job not found: " + path.string());
}

}  // namespace

// Only these three names are stages. Anything else, including a differently cased name, maps to
// the empty view that is_stage uses to reject it.
std::string_view stage_status_field(std::string_view stage) {
  if (stage == "extract") return "extract_status";
  if (stage == "structure") return "structure_status";
  if (stage == "index") return "index_status";
  return {};
}

bool is_stage(std::string_view name) { return !stage_status_field(name).empty(); }

// new_job calls this before checking that the project exists. A bad stage list is therefore
// reported even for a missing project, and nothing is written.
void check_stages(const std::vector<std::string>& stages) {
  for (const std::string& stage : stages) {
    if (!is_stage(stage)) throw InvalidValueError("unknown stage: " + literal(stage));
  }
}

// Checks only the shape the other methods rely on: an object whose items are an array of objects.
// For example, [] and {"items": [1]} are refused, while {"items": []} is accepted. Ids, stages and
// states are not checked here; load_job matches the ids afterwards.
Job Job::from_json(Json document, const std::filesystem::path& origin) {
  const auto unreadable = [&] { return InvalidValueError("pipeline job ledger unreadable: " + origin.string()); };
  if (!document.is_object()) throw unreadable();
  const auto items = document.find("items");
  if (items == document.end() || !items->is_array()) throw unreadable();
  for (const Json& item : *items) {
    if (!item.is_object()) throw unreadable();
  }
  return Job(std::move(document));
}

std::string Job::id() const { return json::get_text(doc_, "job_id").value_or(""); }
std::string Job::project_id() const { return json::get_text(doc_, "project_id").value_or(""); }

// An empty stored list reads as all three stages in order, so a job never has no stages. Names
// come back as stored, with repeats kept.
std::vector<std::string> Job::stages() const {
  std::vector<std::string> stages = json::get_texts(doc_, "stages");
  if (stages.empty()) stages.assign(ALL_STAGES.begin(), ALL_STAGES.end());
  return stages;
}

void Job::set_stages(const std::vector<std::string>& stages) { doc_["stages"] = Json(stages); }

bool Job::has_stage(std::string_view stage) const {
  const std::vector<std::string> own = stages();
  return std::find(own.begin(), own.end(), stage) != own.end();
}

std::string Job::status() const { return json::get_text(doc_, "status").value_or(""); }
void Job::set_status(std::string_view status) { doc_["status"] = std::string(status); }

// A cursor that is missing or not an object is replaced whole, so both members can always be
// written.
void Job::set_cursor(std::string_view stage, std::size_t item_index) {
  Json& cursor = doc_["cursor"];
  if (!cursor.is_object()) cursor = Json::object();
  cursor["stage"] = std::string(stage);
  cursor["item_index"] = item_index;
}

std::string Job::goal() const { return json::get_text(doc_, "k289_goal_hypothesis").value_or(""); }
void Job::set_goal(const std::string& goal) { doc_["k289_goal_hypothesis"] = goal; }

// Copies the stored roll-ups instead of recomputing them, so they are current only if
// recompute_rollups ran after the last state change.
void Job::stamp_checkpoint() {
  Json checkpoint = Json::object();
  checkpoint["cursor"] = json::member(doc_, "cursor");
  checkpoint["completed"] = Json(completed());
  checkpoint["failed"] = Json(failed());
  checkpoint["item_count"] = items().size();
  checkpoint["context"] = "docpipe";
  checkpoint["rewind_memory"] = json::member(doc_, "k239_repair_plan");
  doc_["k288_checkpoint"] = std::move(checkpoint);
}

std::string item_text(const Json& item, std::string_view key) { return json::get_text(item, key).value_or(""); }

// A missing, non-text or empty field reads as pending, so an item without a stage's field counts
// as still waiting in that stage.
std::string item_state(const Json& item, std::string_view stage) {
  std::string state = item_text(item, stage_status_field(stage));
  return state.empty() ? "pending" : state;
}

// The view is built with an explicit length of 3 so that the NUL is among the rejected characters;
// a plain literal would end at the NUL. With both separators and NUL refused, an id such as "a/b"
// cannot name a file outside the pipeline folder.
bool is_job_id(std::string_view job_id) {
  return !job_id.empty() && job_id != "." && job_id != ".." &&
         job_id.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::filesystem::path pipeline_dir(const Project& project) {
  project.require_exists();
  std::filesystem::path dir = ledger_dir(project);
  project.env().create_dirs(dir);
  return dir;
}

// The path is built before the check so the NotFoundError names what would have been read. For
// example, id "" gives <dir>/.json.
std::filesystem::path job_path(const Project& project, const std::string& job_id) {
  std::filesystem::path path = ledger_dir(project) / (job_id + std::string(kLedgerSuffix));
  if (!is_job_id(job_id)) throw job_not_found(path);
  return path;
}

Job new_job(const Project& project, const std::vector<JobInput>& items, const std::vector<std::string>& stages,
            const std::optional<std::string>& job_id) {
  // An invalid given id also throws, from job_path below, before anything is built. A refused call
  // therefore writes no file.
  check_stages(stages);
  project.require_exists();
  std::vector<std::string> own = stages;
  if (own.empty()) own.assign(ALL_STAGES.begin(), ALL_STAGES.end());
  const std::string id = job_id.value_or(ids::short_id("pipe_", 12));
  const std::filesystem::path path = job_path(project, id);

  // Members are added in the order readers see them; later rewrites keep this order and append new
  // members at the end.
  Json doc = Json::object();
  doc["job_id"] = id;
  doc["project_id"] = project.id();
  doc["stages"] = Json(own);
  doc["status"] = "pending";
  // The cursor starts at the first of the job's own stages, item 0. For example, stages
  // {structure, extract} start at structure.
  doc["cursor"] = Json{{"stage", own.front()}, {"item_index", 0}};
  Json list = Json::array();
  // Each item gets all three status fields and a null error, whatever the job's stages.
  for (const JobInput& input : items) {
    list.push_back(Json{{"sha256", input.sha256},
                        {"path", input.path},
                        {"extract_status", "pending"},
                        {"structure_status", "pending"},
                        {"index_status", "pending"},
                        {"error", nullptr}});
  }
  doc["items"] = std::move(list);
  doc["completed"] = Json::array();
  doc["failed"] = Json::array();
  const std::string now = now_iso(project);
  doc["created"] = now;
  doc["updated"] = now;
  // Going through from_json gives a new job the same shape check as a loaded one. save_job then
  // stamps updated on this same object, so the returned job matches the file.
  Job job = Job::from_json(std::move(doc), path);
  save_job(project, job);
  return job;
}

std::filesystem::path save_job(const Project& project, Job& job) {
  // The id is taken from the document and rechecked by job_path. A document whose job_id is not a
  // valid id throws NotFoundError before anything is written.
  std::filesystem::path path = job_path(project, job.id());
  pipeline_dir(project);
  // updated is set on the caller's job before the write, so it changes in memory even when the
  // write then fails.
  job.set("updated", now_iso(project));
  project.remove_stale_temps_of(path);
  // In ledger_test, a failure at create, write, sync or rename throws IoError and leaves the
  // previous file byte for byte, with no other file left in the folder.
  json::write_file(project.env(), path, job.to_json());
  return path;
}

Job load_job(const Project& project, const std::string& job_id) {
  project.require_exists();
  const std::filesystem::path path = job_path(project, job_id);
  // A directory or other non-regular entry named <id>.json is reported as not found, the same as a
  // missing file.
  if (!project.env().is_regular_file(path)) throw job_not_found(path);
  Json document;
  // Torn or non-JSON bytes and, through from_json, wrong shapes all give the same unreadable
  // message.
  if (!json::try_parse(project.env().read_file(path), &document)) {
    throw InvalidValueError("pipeline job ledger unreadable: " + path.string());
  }
  Job job = Job::from_json(std::move(document), path);
  // The ledger's own fields never choose where it is read or written.
  if (json::get_text(job.to_json(), "job_id") != job_id ||
      json::get_text(job.to_json(), "project_id") != project.id()) {
    // A missing job_id or project_id also fails here, because an empty optional never equals the
    // requested text.
    throw InvalidValueError("pipeline job ledger does not match its name: " + path.string());
  }
  return job;
}

std::vector<Json> list_jobs(const Project& project) {
  project.require_exists();
  fs::Env& env = project.env();
  const std::filesystem::path dir = ledger_dir(project);
  // Unlike pipeline_dir, listing never creates the folder; a project without it lists nothing.
  if (!env.is_directory(dir)) return {};
  struct Found {
    std::timespec mtime;
    std::string name;
    Json summary;
  };
  std::vector<Found> found;
  for (const std::string& name : env.list_dir(dir)) {
    // Skips other suffixes and the bare ".json" name, whose stem would be empty.
    if (!ends_with(name, kLedgerSuffix) || name.size() == kLedgerSuffix.size()) continue;
    const std::filesystem::path path = dir / name;
    // Links are not followed, so a symlink to a ledger is skipped instead of listing the same job
    // twice.
    const fs::FileStat st = env.stat(path, /*follow_links=*/false);
    if (st.type != fs::FileType::kRegular) continue;
    const std::optional<std::string> bytes = env.read_regular_file(path);
    Json doc;
    // Unreadable, unparsable and non-object files are skipped, so one bad file does not hide the
    // rest. No items check or id match is done here, unlike load_job.
    if (!bytes || !json::try_parse(*bytes, &doc) || !doc.is_object()) continue;
    const std::string stem = name.substr(0, name.size() - kLedgerSuffix.size());
    const std::string own_id = json::get_text(doc, "job_id").value_or("");
    const Json& items = json::member(doc, "items");
    const auto list_or_empty = [&](std::string_view key) {
      const Json& value = json::member(doc, key);
      return value.is_null() ? Json::array() : value;
    };
    Json summary = Json::object();
    // Falls back to the file stem when the document has no text job_id; for example, bare.json
    // holding {} lists as "bare". A document naming another id is listed under that id.
    summary["job_id"] = own_id.empty() ? stem : own_id;
    summary["status"] = json::member(doc, "status");
    summary["stages"] = json::member(doc, "stages");
    // item_count is 0 unless items is an array, and completed and failed become empty lists when
    // absent. Status, stages and both times are copied as they are, null when absent.
    summary["item_count"] = items.is_array() ? items.size() : 0;
    summary["completed"] = list_or_empty("completed");
    summary["failed"] = list_or_empty("failed");
    summary["created"] = json::member(doc, "created");
    summary["updated"] = json::member(doc, "updated");
    summary["path"] = path.string();
    found.push_back(Found{st.mtime, name, std::move(summary)});
  }
  // Newest modification time first, comparing seconds and then nanoseconds. Equal times fall back
  // to ascending file name, so ties come out in the same order every time.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.mtime.tv_sec != b.mtime.tv_sec) return a.mtime.tv_sec > b.mtime.tv_sec;
    if (a.mtime.tv_nsec != b.mtime.tv_nsec) return a.mtime.tv_nsec > b.mtime.tv_nsec;
    return a.name < b.name;
  });
  std::vector<Json> out;
  out.reserve(found.size());
  for (Found& f : found) out.push_back(std::move(f.summary));
  return out;
}

// An item counts as failed if any of the job's stages is failed, otherwise as pending if any is
// pending, otherwise as completed. So ok, skipped and any other text all count as done. Stages
// outside the job are ignored: for stages {extract}, the item {ok, pending, failed} is completed.
void recompute_rollups(Job& job) {
  const std::vector<std::string> stages = job.stages();
  std::vector<std::string> completed;
  std::vector<std::string> failed;
  bool any_pending = false;
  for (const Json& item : job.items()) {
    bool is_failed = false;
    bool is_pending = false;
    for (const std::string& stage : stages) {
      const std::string state = item_state(item, stage);
      is_failed = is_failed || state == "failed";
      is_pending = is_pending || state == "pending";
    }
    const std::string sha = item_text(item, "sha256");
    if (is_failed) {
      failed.push_back(sha);
    } else if (is_pending) {
      any_pending = true;
    } else {
      completed.push_back(sha);
    }
  }
  // No items gives completed. If any item is pending, the status is pending while nothing is
  // completed or failed, and running otherwise. With none pending, it is partial when both lists
  // are non-empty, failed when only failed, and completed otherwise. Example: items {ok,ok,ok} and
  // {ok,pending,pending} give completed [A] and status running.
  std::string_view status = "completed";
  if (job.items().empty()) {
    status = "completed";
  } else if (any_pending) {
    status = completed.empty() && failed.empty() ? "pending" : "running";
  } else if (!failed.empty() && !completed.empty()) {
    status = "partial";
  } else if (!failed.empty()) {
    status = "failed";
  }
  job.set("completed", Json(completed));
  job.set("failed", Json(failed));
  job.set_status(status);
}

int reset_stage_for_retry(Job& job, const std::optional<std::string>& stage, bool only_failed) {
  // An unknown stage is rejected before anything changes.
  if (stage && !is_stage(*stage)) throw InvalidValueError("unknown stage: " + literal(*stage));
  const std::vector<std::string> stages = job.stages();
  // With no stage given, every job stage is a target, in stored order.
  const std::vector<std::string> targets = stage ? std::vector<std::string>{*stage} : stages;
  const std::vector<std::string> failed = job.failed();
  const auto in_job = [&](std::string_view name) { return contains(stages, std::string(name)); };
  // With no stage given, the extract cascade applies whenever the job has extract, so every
  // selected item gets structure and index reset. The structure cascade applies only when
  // structure is named.
  const bool cascade_from_extract = stage ? *stage == "extract" : in_job("extract");
  const bool cascade_from_structure = stage && *stage == "structure";

  int count = 0;
  for (Json& item : job.items()) {
    // With only_failed, an item is handled if its sha is in the failed roll-up stored before this
    // call, or if any of its job stages reads failed. Without only_failed, every item is handled.
    if (only_failed && !contains(failed, item_text(item, "sha256"))) {
      const bool has_failed_field = std::any_of(stages.begin(), stages.end(),
                                                [&](const std::string& s) { return item_state(item, s) == "failed"; });
      if (!has_failed_field) continue;
    }
    std::vector<std::string> done;
    for (const std::string& target : targets) {
      // A target outside the job is skipped, and done keeps a repeated stage from being reset or
      // counted twice.
      if (!in_job(target) || contains(done, target)) continue;
      done.push_back(target);
      // With only_failed, only fields reading failed are reset and counted.
      if (only_failed && item_state(item, target) != "failed") continue;
      item[std::string(stage_status_field(target))] = "pending";
      // The error is cleared only on an item where a target field was reset; cascaded resets leave
      // it.
      item["error"] = nullptr;
      ++count;
    }
    // Downstream fields of the job become pending whatever their state and are not counted.
    // Example: no stage given and item {ok, ok, failed}: index is the one reset (count 1), then
    // the extract cascade makes the item {ok, pending, pending}.
    const auto cascade = [&](std::string_view downstream) {
      if (in_job(downstream)) item[std::string(stage_status_field(downstream))] = "pending";
    };
    if (cascade_from_extract) {
      cascade("structure");
      cascade("index");
    } else if (cascade_from_structure) {
      cascade("index");
    }
  }
  // Roll-ups are refreshed so that status reflects the reset items before the caller saves.
  recompute_rollups(job);
  return count;
}

}  // namespace mirn::pipeline
