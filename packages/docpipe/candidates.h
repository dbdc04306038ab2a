// The reviewable match candidates of one document,
// processed/<sha256>/candidates.json, shared by the matcher that writes them
// and the proposal side that reads them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"

namespace mirn::docpipe {

inline constexpr double REVIEW_MIN_SCORE = 70.0;

// "review" from REVIEW_MIN_SCORE up, "reject" below; nothing is accepted automatically.
std::string_view band_for_score(double score);

// processed/<sha256>/candidates.json of the project.
std::filesystem::path candidates_path(const Project& project, const std::string& source_sha256);

// One candidate of candidates.json. A new one is made from what the
// matcher found; one read back keeps its producer's members as they are.
class Candidate {
 public:
  // What the best row of the tree gave; none when the tree has no usable individual.
  struct Match {
    std::string xref;
    std::string matched_name;
  };

  // A new provisional candidate, its members in the order of the file; the
  // citation repeats the source, page and span (and the xref when matched).
  // candidate_id is "cand_" and 10 hexadecimal digits; score rounded to 2 decimals.
  Candidate(const std::string& candidate_id, std::string_view band, double score, const std::string& span,
            const std::string& norm_span, const std::optional<Match>& match, const std::string& source_sha256,
            const std::string& page_id, const Json& structure_kind);

  // InvalidValueError "invalid candidate: {literal}" unless an object.
  static Candidate from_json(const Json& value);
  const Json& to_json() const { return members_; }

  // A member, null when absent ("span", "xref", "score").
  const Json& member(std::string_view key) const { return json::member(members_, key); }
  bool is_review() const { return member("band") == "review"; }
  // "candidate status must be PROVISIONAL", then "candidate band is
  // {literal} — only review may propose".
  void require_review() const;
  // The page it cites: the citation's page_id, else its own, else "p0".
  std::string page_id() const;

 private:
  explicit Candidate(Json members) : members_(std::move(members)) {}
  Json members_;
};

// The candidates of the document that are objects, in file order.
// NotFoundError "candidates.json not found for sha <sha256>" (also for a sha
// that is not one path segment); InvalidValueError when not an object.
std::vector<Candidate> load_candidates(const Project& project, const std::string& source_sha256);

// The first candidate with that id; NotFoundError "candidate not found: <id>".
Candidate get_candidate(const Project& project, const std::string& source_sha256, const std::string& candidate_id);

// Writes candidates.json whole (its folder created), replacing an earlier
// file; returns its path. InvalidValueError "invalid source digest: ..."
// for a digest that cannot name a folder.
std::filesystem::path write_candidates(const Project& project, const std::string& source_sha256,
                                       const std::vector<Candidate>& candidates);

}  // namespace mirn::docpipe
