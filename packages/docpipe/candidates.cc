#include "docpipe/candidates.h"

#include "common/errors.h"
#include "common/fs.h"
#include "vault/layout.h"

namespace mirn::docpipe {
namespace {

bool is_one_segment(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

std::string_view band_for_score(double score) { return score >= REVIEW_MIN_SCORE ? "review" : "reject"; }

std::filesystem::path candidates_path(const std::string& project_id, const std::string& source_sha256,
                                      const std::optional<std::string>& vault_root) {
  return vault::project_dir(project_id, vault_root) / "processed" / source_sha256 / "candidates.json";
}

Json load_candidates(const std::string& project_id, const std::string& source_sha256,
                     const std::optional<std::string>& vault_root) {
  const auto missing = [&] { return NotFoundError("candidates.json not found for sha " + source_sha256); };
  if (!is_one_segment(source_sha256)) throw missing();
  const std::filesystem::path path = candidates_path(project_id, source_sha256, vault_root);
  if (!fs::is_regular_file(path)) throw missing();
  Json document = json::parse(fs::read_file(path), path);
  if (!document.is_object()) throw InvalidValueError("candidates.json must be an object");
  return document;
}

Json get_candidate(const std::string& project_id, const std::string& source_sha256, const std::string& candidate_id,
                   const std::optional<std::string>& vault_root) {
  const Json document = load_candidates(project_id, source_sha256, vault_root);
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
