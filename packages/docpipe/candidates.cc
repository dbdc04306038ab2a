#include "docpipe/candidates.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/fs.h"
#include "docpipe/udf.h"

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

Json Candidate::to_json() const {
  const auto text_or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  Json out = Json::object();
  out["candidate_id"] = candidate_id;
  out["status"] = "PROVISIONAL";
  out["band"] = band;
  out["score"] = score;
  out["span"] = span;
  out["norm_span"] = norm_span;
  out["xref"] = text_or_null(xref);
  out["matched_name"] = text_or_null(matched_name);
  out["source_sha256"] = source_sha256;
  out["page_id"] = page_id;
  out["structure_kind"] = structure_kind;
  Json citation = Json::object();
  citation["source_sha256"] = source_sha256;
  citation["page_id"] = page_id;
  citation["span"] = span;
  if (xref) citation["xref"] = *xref;
  out["citation"] = std::move(citation);
  return out;
}

std::filesystem::path write_candidates(const Project& project, const std::string& source_sha256,
                                       const std::vector<Candidate>& candidates) {
  check_source_digest(source_sha256);
  Json list = Json::array();
  for (const Candidate& c : candidates) list.push_back(c.to_json());
  Json document = Json::object();
  document["schema_version"] = 1;
  document["project_id"] = project.id();
  document["source_sha256"] = source_sha256;
  document["created"] = clock::utc_iso(project.clock().now());
  document["review_min_score"] = REVIEW_MIN_SCORE;
  document["auto_accept"] = false;
  document["candidates"] = std::move(list);
  document["merge"] = "HUMAN_GATE_REQUIRED";
  std::filesystem::path path = candidates_path(project, source_sha256);
  project.env().create_dirs(path.parent_path());
  json::write_file(project.env(), path, document);
  return path;
}

}  // namespace mirn::docpipe
