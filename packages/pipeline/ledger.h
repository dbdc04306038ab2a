// The job ledger: pipeline/<job_id>.json, the durable record of one batch of
// source files, where each stands in each stage, and the job's roll-up. It is
// what makes a job resumable and retryable, so it is always replaced whole
// (a crash leaves the old ledger or the new one), and a run holds the
// project's writer lock for as long as it works on it.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "common/json.h"
#include "common/project.h"

namespace mirn::pipeline {

// The stages in their fixed order of execution.
inline constexpr std::array<std::string_view, 3> ALL_STAGES = {"extract", "structure", "index"};

// The item member holding a stage's state ("extract" -> "extract_status");
// empty for a name that is no stage.
std::string_view stage_status_field(std::string_view stage);
bool is_stage(std::string_view name);
// InvalidValueError "unknown stage: '<name>'" for the first name that is no stage.
void check_stages(const std::vector<std::string>& stages);

// One source of a new job.
struct JobInput {
  std::string sha256;
  std::string path;
};

// A ledger in memory. The document keeps every member where it first
// appeared, new ones last, so a rewrite never reorders what a reader knows,
// and members this engine does not know survive it.
class Job {
 public:
  // InvalidValueError "pipeline job ledger unreadable: <path>" unless an
  // object whose items are a list of objects.
  static Job from_json(Json document, const std::filesystem::path& origin);
  const Json& to_json() const { return doc_; }

  std::string id() const;
  std::string project_id() const;
  // The job's stages as stored (in the order given, repeats kept); all three
  // when the list is absent or empty.
  std::vector<std::string> stages() const;
  void set_stages(const std::vector<std::string>& stages);
  bool has_stage(std::string_view stage) const;
  std::string status() const;
  void set_status(std::string_view status);
  void set_cursor(std::string_view stage, std::size_t item_index);

  Json& items() { return doc_["items"]; }
  const Json& items() const { return doc_["items"]; }
  std::vector<std::string> completed() const { return json::get_texts(doc_, "completed"); }
  std::vector<std::string> failed() const { return json::get_texts(doc_, "failed"); }

  // The goal statement; empty when none was set.
  std::string goal() const;
  void set_goal(const std::string& goal);
  // Copies the cursor, the roll-ups and the repair plan into k288_checkpoint.
  void stamp_checkpoint();
  void set(const std::string& key, Json value) { doc_[key] = std::move(value); }
  const Json& get(std::string_view key) const { return json::member(doc_, key); }

 private:
  explicit Job(Json document) : doc_(std::move(document)) {}
  Json doc_;
};

// A text member of an item, "" when absent or not a text.
std::string item_text(const Json& item, std::string_view key);
// The state of an item in a stage: "pending" when missing or empty.
std::string item_state(const Json& item, std::string_view stage);

// The project's pipeline folder, created when missing; the project must exist.
std::filesystem::path pipeline_dir(const Project& project);
// pipeline/<job_id>.json, whether or not it exists. NotFoundError "pipeline
// job not found: <ledger path>" for an id that is not one path segment.
std::filesystem::path job_path(const Project& project, const std::string& job_id);
// A job id that names a ledger file: one path segment, not "." or "..".
bool is_job_id(std::string_view job_id);

// Makes and saves a new pending job. An empty stage list means all three; no
// id means a fresh "pipe_" id.
Job new_job(const Project& project, const std::vector<JobInput>& items, const std::vector<std::string>& stages = {},
            const std::optional<std::string>& job_id = std::nullopt);
// Stamps `updated` and replaces the ledger atomically; returns its path.
std::filesystem::path save_job(const Project& project, Job& job);
// NotFoundError "pipeline job not found: <ledger path>"; InvalidValueError
// for a ledger that is unreadable or names another job or project.
Job load_job(const Project& project, const std::string& job_id);
// One summary per readable ledger, newest first (equal times by file name).
std::vector<Json> list_jobs(const Project& project);

// Recomputes completed, failed and status from the item states.
void recompute_rollups(Job& job);
// Resets states for a retry (the given stage, or all of the job's) and
// returns how many fields of the target stages were reset; cascaded resets
// downstream are not counted.
int reset_stage_for_retry(Job& job, const std::optional<std::string>& stage, bool only_failed = true);

}  // namespace mirn::pipeline
