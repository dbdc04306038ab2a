// The reviewable match candidates of one document,
// processed/<sha256>/candidates.json, shared by the matcher that writes them
// and the proposal side that reads them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace mirn::docpipe
