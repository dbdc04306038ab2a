#include "docpipe/candidates.h"

#include "common/errors.h"
#include "common/fs.h"

namespace mirn::docpipe {
namespace {

bool is_one_segment(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::string_view band_for_score(double score) { return score >= REVIEW_MIN_SCORE ? "review" : "reject"; }

// The project need not exist: a missing file is reported alike.
std::filesystem::path candidates_path(const Project& project, const std::string& source_sha256) {
  return project.inside(project.path("processed") / source_sha256 / "candidates.json");
}

Json load_candidates(const Project& project, const std::string& source_sha256) {
  const auto missing = [&] { return NotFoundError("candidates.json not found for sha " + source_sha256); };
  if (!is_one_segment(source_sha256)) throw missing();
  const std::filesystem::path path = candidates_path(project, source_sha256);
  if (!project.env().is_regular_file(path)) throw missing();
  Json document = json::parse(project.env().read_file(path, fs::kRecordFileBytes), path);
  if (!document.is_object()) throw InvalidValueError("candidates.json must be an object");
  return document;
}

Json get_candidate(const Project& project, const std::string& source_sha256, const std::string& candidate_id) {
  const Json document = load_candidates(project, source_sha256);
  const auto list = document.find("candidates");
  if (list != document.end() && list->is_array()) {
    for (const Json& candidate : *list) {
      if (!candidate.is_object()) continue;
      const auto id = candidate.find("candidate_id");
      if (id != candidate.end() && id->is_string() && id->get<std::string>() == candidate_id) return candidate;
    }
  }
  throw NotFoundError("candidate not found: " + candidate_id);
}

}  // namespace mirn::docpipe
