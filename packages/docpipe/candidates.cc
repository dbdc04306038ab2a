/*
 * Builds, reads and writes the match candidates of one source document in
 * processed/<sha256>/candidates.json. A new Candidate lays out its members in the order the file
 * lists them, with a citation that repeats source, page and span. A Candidate read back through
 * from_json keeps the object exactly as found, so members of any producer survive. load_candidates
 * checks that the digest is one path segment before any path is built. get_candidate searches what
 * load_candidates returns, and write_candidates replaces the whole file.
 */
#include "docpipe/candidates.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/fs.h"
#include "common/literal.h"
#include "docpipe/udf.h"

namespace mirn::docpipe {
namespace {

// A digest must name exactly one folder: empty, ".", "..", any slash or an embedded NUL is
// refused, so "../p/processed/abc" fails on its slash before it can reach another folder.
bool is_one_segment(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

// A score of exactly REVIEW_MIN_SCORE (70.0) already gives "review"; 69.99 gives "reject".
std::string_view band_for_score(double score) { return score >= REVIEW_MIN_SCORE ? "review" : "reject"; }

// The project need not exist: a missing file is reported alike.
std::filesystem::path candidates_path(const Project& project, const std::string& source_sha256) {
  return project.inside(project.path("processed") / source_sha256 / "candidates.json");
}

Candidate::Candidate(const std::string& candidate_id, std::string_view band, double score, const std::string& span,
                     const std::string& norm_span, const std::optional<Match>& match, const std::string& source_sha256,
                     const std::string& page_id, const Json& structure_kind) {
  // Members are set in file order, and the dumped object keeps that order, which the tests compare
  // as a string.
  members_ = Json::object();
  members_["candidate_id"] = candidate_id;
  members_["status"] = "PROVISIONAL";
  members_["band"] = std::string(band);
  members_["score"] = score;
  members_["span"] = span;
  members_["norm_span"] = norm_span;
  // An unmatched candidate still has xref and matched_name keys, both null, while its citation
  // gets no xref key at all.
  members_["xref"] = match ? Json(match->xref) : Json(nullptr);
  members_["matched_name"] = match ? Json(match->matched_name) : Json(nullptr);
  members_["source_sha256"] = source_sha256;
  members_["page_id"] = page_id;
  members_["structure_kind"] = structure_kind;
  Json citation = Json::object();
  citation["source_sha256"] = source_sha256;
  citation["page_id"] = page_id;
  citation["span"] = span;
  if (match) citation["xref"] = match->xref;
  members_["citation"] = std::move(citation);
}

Candidate Candidate::from_json(const Json& value) {
  // The object check is the only one: any object is kept unchanged, whatever its members hold.
  if (!value.is_object()) throw InvalidValueError("invalid candidate: " + literal(value));
  return Candidate(value);
}

void Candidate::require_review() const {
  // Status is checked before band, so a candidate wrong in both reports its status.
  if (member("status") != "PROVISIONAL") throw InvalidValueError("candidate status must be PROVISIONAL");
  const Json& band = member("band");
  if (band != "review") {
    throw InvalidValueError("candidate band is " + literal(band) + " \u2014 only review may propose");
  }
}

std::string Candidate::page_id() const {
  const Json& citation = member("citation");
  // An empty or otherwise falsy page_id falls through to the next source, and a citation that is
  // not an object is ignored; text_form turns a number such as 4 into "4".
  if (citation.is_object() && json::truthy(json::member(citation, "page_id"))) {
    return text_form(json::member(citation, "page_id"));
  }
  if (json::truthy(member("page_id"))) return text_form(member("page_id"));
  return "p0";
}

std::vector<Candidate> load_candidates(const Project& project, const std::string& source_sha256) {
  // A bad digest and a missing file raise the same NotFoundError, so callers cannot tell the two
  // apart.
  const auto missing = [&] { return NotFoundError("candidates.json not found for sha " + source_sha256); };
  if (!is_one_segment(source_sha256)) throw missing();
  const std::filesystem::path path = candidates_path(project, source_sha256);
  if (!project.env().is_regular_file(path)) throw missing();
  // The file is read under the fs::kRecordFileBytes limit before parsing.
  const Json document = json::parse(project.env().read_file(path, fs::kRecordFileBytes), path);
  if (!document.is_object()) throw InvalidValueError("candidates.json must be an object");
  std::vector<Candidate> candidates;
  const Json& list = json::member(document, "candidates");
  // A document without a candidates array gives an empty list rather than an error.
  if (!list.is_array()) return candidates;
  for (const Json& candidate : list) {
    // Entries that are no objects are passed over.
    if (candidate.is_object()) candidates.push_back(Candidate::from_json(candidate));
  }
  return candidates;
}

Candidate get_candidate(const Project& project, const std::string& source_sha256, const std::string& candidate_id) {
  for (Candidate& candidate : load_candidates(project, source_sha256)) {
    // The loaded vector is a temporary that is dropped after the loop, so moving the found element
    // out of it costs nothing.
    if (candidate.member("candidate_id") == candidate_id) return std::move(candidate);
  }
  throw NotFoundError("candidate not found: " + candidate_id);
}

std::filesystem::path write_candidates(const Project& project, const std::string& source_sha256,
                                       const std::vector<Candidate>& candidates) {
  // The digest is validated before the path is built or any folder is created.
  check_source_digest(source_sha256);
  Json list = Json::array();
  for (const Candidate& c : candidates) list.push_back(c.to_json());
  Json document = Json::object();
  document["schema_version"] = 1;
  document["project_id"] = project.id();
  document["source_sha256"] = source_sha256;
  // The creation time comes from the project's clock, not the system clock.
  document["created"] = clock::utc_iso(project.clock().now());
  document["review_min_score"] = REVIEW_MIN_SCORE;
  document["auto_accept"] = false;
  document["candidates"] = std::move(list);
  document["merge"] = "HUMAN_GATE_REQUIRED";
  std::filesystem::path path = candidates_path(project, source_sha256);
  // The folder is created first, since the write needs it to exist.
  project.env().create_dirs(path.parent_path());
  write_processed_file(project, path, document);
  return path;
}

}  // namespace mirn::docpipe
