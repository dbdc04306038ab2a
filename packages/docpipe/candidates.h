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

// NotFoundError "candidates.json not found for sha <sha256>" (also for a sha
// that is not one path segment); InvalidValueError when not an object.
Json load_candidates(const Project& project, const std::string& source_sha256);

// The first candidate object with that id; NotFoundError "candidate not found: <id>".
Json get_candidate(const Project& project, const std::string& source_sha256, const std::string& candidate_id);

struct Candidate {
  std::string candidate_id;  // "cand_" and 10 hexadecimal digits
  std::string band;
  double score = 0.0;  // rounded to 2 decimals
  std::string span;    // as stored in structure.json
  std::string norm_span;
  std::optional<std::string> xref;  // none when the tree has no usable individual
  std::optional<std::string> matched_name;
  std::string source_sha256;
  std::string page_id = "p0";
  Json structure_kind;  // the entity's kind as found

  Json to_json() const;
};

// Writes candidates.json whole (its folder created), replacing an earlier
// file; returns its path. InvalidValueError "invalid source digest: ..."
// for a digest that cannot name a folder.
std::filesystem::path write_candidates(const Project& project, const std::string& source_sha256,
                                       const std::vector<Candidate>& candidates);

}  // namespace mirn::docpipe
