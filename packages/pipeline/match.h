// The document matcher: the provisional entities of one document's
// structure.json scored against the names of the approved tree (read only)
// into reviewable candidates, processed/<sha256>/candidates.json. There is no
// band that accepts a candidate, and the tree is never written.
#pragma once

#include <cstddef>
#include <string>

#include "common/json.h"
#include "common/project.h"

namespace mirn::pipeline {

struct MatchSummary {
  std::string path;  // of candidates.json
  std::string source_sha256;
  std::size_t candidate_count = 0;
  std::size_t review_count = 0;
  std::size_t reject_count = 0;

  // {ok: true, path, source_sha256, the three counts, auto_accept: false}
  Json to_json() const;
};

// The parsed structure.json of an existing project. NotFoundError
// "structure.json not found for sha <sha256>" (also for a digest that cannot
// name a folder); InvalidValueError "structure.json must be an object".
Json load_structure(const Project& project, const std::string& source_sha256);

// Scores every name-like entity against every named individual of the tree
// and writes candidates.json whole, with new candidate ids each time. A
// missing tree scores every candidate 0.0 in the reject band; a tree that
// cannot be read fails with nothing written.
MatchSummary match_one(const Project& project, const std::string& source_sha256, const std::string& page_id = "p0");

}  // namespace mirn::pipeline
