// The pipeline runner: creates or resumes a job and drives its stages over
// the whole batch, extract, structure and index in that order, each over
// every item before the next starts, saving the ledger after every item so
// that a run cut short loses at most the item in progress. A failure of one
// item never stops the batch. Nothing here writes the approved tree or asks
// a language model.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"
#include "pipeline/extract.h"
#include "pipeline/ledger.h"

namespace mirn::pipeline {

inline constexpr bool ALLOW_LLM_NAS = false;
inline constexpr std::string_view DEFAULT_GOAL_HYPOTHESIS =
    "complete extract = extract+structure+index ok for every item";
inline constexpr std::string_view ENV_REQUIRE_GOAL = "MIRN_DOCPIPE_REQUIRE_GOAL";
inline constexpr std::array<std::string_view, 8> IMAGE_EXTS = {".bmp", ".gif", ".jpg",  ".jpeg",
                                                               ".png", ".tif", ".tiff", ".webp"};
// Weak-text markers of a transcript excerpt, compared with its case-folded form.
inline constexpr std::array<std::string_view, 4> WEAK_TEXT_MARKERS = {"[docpipe placeholder]", "[mock htr",
                                                                      "synthetic text", "not a live ocr"};

// An admitted input extension (compared in lower case).
bool is_input_extension(std::string_view extension);

// The stage operations the runner calls, each returning its summary as JSON.
struct Stages {
  std::function<Json(const Project&, const std::filesystem::path& source, const std::string& sha256)> extract;
  std::function<Json(const Project&, const std::string& sha256)> structure;
  std::function<Json(const Project&, const std::string& sha256)> index;
  std::function<Json(const Project&, const std::string& sha256)> match;
  // InvalidValueError unless the digest may name a processed/ folder.
  std::function<void(const std::string& sha256)> check_digest;
};
// The engine's own stages.
const Stages& default_stages();

struct RunRequest {
  std::vector<std::string> paths;
  bool from_intake = false;
  std::vector<std::string> stages;  // empty: none given
  std::optional<std::string> resume_job_id;
  bool with_match = false;
  std::vector<std::string> shas;
  std::optional<std::string> goal;
};

// Runs a new or resumed job to its end and returns the run result. Refused
// before anything is written: a missing project, an unknown stage, a goal
// that is required and missing, no inputs (naming what was given and why it
// was not taken) and an unknown resume id. The caller holds the project's
// writer lock, as every writer does.
Json run_pipeline(const Project& project, const RunRequest& request, const Stages& stages = default_stages());

// Resets the failed items of a job with a repair plan and runs it again.
Json retry_pipeline(const Project& project, const std::string& job_id, const std::optional<std::string>& stage,
                    const Stages& stages = default_stages());

// {ok, counterexample}: the first item whose extract is ok while its
// structure is still pending, when the job runs structure.
Json validate_before_act(const Job& job);

}  // namespace mirn::pipeline
