/*
 * Reads one document's structure.json and the tree's named individuals, then turns each name-like
 * entity into a candidate scored against its best-scoring individual, and writes them through
 * docpipe::write_candidates. load_structure runs first, so a bad digest or a bad structure fails
 * before the tree is read. tree_rows runs next, and a tree that exists but fails to load throws
 * before anything is written. candidate_for runs once per entity in array order, so candidate
 * order follows entity order, and the summary counts each candidate by band.
 */
#include "pipeline/match.h"

#include <optional>
#include <vector>

#include "common/decimal.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "docpipe/candidates.h"
#include "docpipe/names.h"
#include "docpipe/token_set.h"
#include "docpipe/udf.h"
#include "truth/gedcom_facts.h"
#include "truth/truth_store.h"

namespace mirn::pipeline {
namespace {

using docpipe::TokenSet;

// One named individual of the tree; only norm, the word set of the normalised name, is scored,
// while xref and name are copied into the match.
struct Row {
  std::string xref;
  std::string name;  // as written in the tree
  TokenSet norm;
};

// The named individuals of the tree in file order; none when there is no tree.
std::vector<Row> tree_rows(const Project& project) {
  const std::filesystem::path path = truth::truth_ged_path(project);
  std::vector<Row> rows;
  // A missing tree gives no rows, so every entity later gets no best row, score 0.0 and band
  // "reject"; a tree that exists but cannot be loaded throws from load_gedcom instead.
  if (!project.env().exists(path)) return rows;
  const truth::GedcomDocument tree = truth::load_gedcom(project.env(), path);
  for (const truth::GedcomLine& record : tree.records()) {
    // Records without an xref (the tests' bare "0 INDI") and non-INDI records such as FAM never
    // become rows.
    if (record.tag() != "INDI" || !record.has_xref()) continue;
    std::string name = truth::get_name(record).value_or("");
    std::string norm = docpipe::normalize_italian_name(name);
    // A record with no NAME arrives here as "" and is dropped; so is a name that normalises to
    // nothing, as "/Di/" does in the tests.
    if (norm.empty()) continue;
    rows.push_back({std::string(record.xref()), std::move(name), TokenSet(norm)});
  }
  return rows;
}

// Years and place words are no names; every other kind is matched.
bool is_matched_kind(const std::string& kind) { return kind != "year" && !kind.starts_with("place"); }

// The entity's best row, or nullopt for an entity that is no name.
std::optional<docpipe::Candidate> candidate_for(const Json& entity, const std::vector<Row>& rows,
                                                const std::string& source_sha256, const std::string& page_id) {
  // Text spans only: per the tests, a numeric span or an entity that is a bare string yields no
  // candidate, and the strip check drops blank spans such as "  ".
  const std::optional<std::string> span = json::get_text(entity, "span");
  if (!span || text::strip(*span).empty()) return std::nullopt;
  const Json& kind = json::member(entity, "kind");
  // An absent or non-string kind is tested as "", which is matched; the Json kind itself is handed
  // on, so structure_kind stays null in the file.
  if (!is_matched_kind(kind.is_string() ? kind.get<std::string>() : "")) return std::nullopt;
  std::string norm = docpipe::normalize_italian_name(*span);
  if (norm.empty()) return std::nullopt;

  const TokenSet words(norm);
  const Row* best = nullptr;
  double best_score = 0.0;
  for (const Row& row : rows) {
    // A later row must score strictly higher: ties keep tree order.
    const double score = docpipe::token_set_ratio(words, row.norm);
    // The !best test takes the first row even at score 0.0, so a non-empty tree gives every
    // candidate a match: "Zzz" still gets an xref, only with a score in the reject band.
    if (!best || score > best_score) {
      best = &row;
      best_score = score;
    }
  }
  // With no rows the match stays empty, so xref and matched_name come out null and the citation
  // carries no xref.
  std::optional<docpipe::Candidate::Match> match;
  if (best) match = docpipe::Candidate::Match{best->xref, best->name};
  // The band comes from the score before rounding.
  return docpipe::Candidate(ids::short_id("cand_", 10), best ? docpipe::band_for_score(best_score) : "reject",
                            best ? round_decimal(best_score, 2) : 0.0, *span, norm, match, source_sha256, page_id,
                            kind);
}

}  // namespace

Json MatchSummary::to_json() const {
  Json out = Json::object();
  out["ok"] = true;
  out["path"] = path;
  out["source_sha256"] = source_sha256;
  out["candidate_count"] = candidate_count;
  out["review_count"] = review_count;
  out["reject_count"] = reject_count;
  out["auto_accept"] = false;
  return out;
}

Json load_structure(const Project& project, const std::string& source_sha256) {
  project.require_exists();
  // An invalid digest and a missing file throw the same NotFoundError, so a value like
  // "../p/processed/<sha>" is reported as not found, not as invalid.
  const auto missing = [&] { return NotFoundError("structure.json not found for sha " + source_sha256); };
  try {
    // The digest is checked before it is joined into a path, so a value with separators never
    // reaches project.path.
    docpipe::check_source_digest(source_sha256);
  } catch (const InvalidValueError&) {
    throw missing();
  }
  const std::filesystem::path path = project.path("processed") / source_sha256 / "structure.json";
  // is_regular_file also treats a directory at this path as missing.
  if (!project.env().is_regular_file(path)) throw missing();
  Json document = json::read_file(project.env(), path);
  if (!document.is_object()) throw InvalidValueError("structure.json must be an object");
  return document;
}

MatchSummary match_one(const Project& project, const std::string& source_sha256, const std::string& page_id) {
  const Json structure = load_structure(project, source_sha256);
  const std::vector<Row> rows = tree_rows(project);

  std::vector<docpipe::Candidate> candidates;
  const Json& entities = json::member(structure, "entities");
  // An "entities" value that is absent or is no array gives zero candidates, yet candidates.json
  // is still written, empty.
  if (entities.is_array()) {
    for (const Json& entity : entities) {
      if (std::optional<docpipe::Candidate> c = candidate_for(entity, rows, source_sha256, page_id)) {
        candidates.push_back(std::move(*c));
      }
    }
  }

  MatchSummary summary;
  // The file is replaced whole on every call, dropping earlier candidates and their ids; per the
  // tests, a failed write leaves the earlier file in place.
  summary.path = docpipe::write_candidates(project, source_sha256, candidates).string();
  summary.source_sha256 = source_sha256;
  summary.candidate_count = candidates.size();
  // Any candidate that is not a review counts as a reject, so review_count plus reject_count
  // always equals candidate_count.
  for (const docpipe::Candidate& c : candidates) ++(c.is_review() ? summary.review_count : summary.reject_count);
  return summary;
}

}  // namespace mirn::pipeline
