// The structure stage and the index stub: two readers of a document's UDF
// that write their files beside it. Structure finds provisional hints
// (capitalised names, Italian place words, years, damage markers) with fixed
// patterns; nothing is merged. The index writes the document's words for a
// later search backend.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"
#include "docpipe/udf.h"

namespace mirn::docpipe {

inline constexpr std::string_view ALL_PAGES_FAILED = "all UDF pages failed";
inline constexpr std::size_t EXCERPT_CHARS = 500;

struct StructureSummary {
  std::string sha256;
  std::string path;  // the written structure.json
  bool ok = false;
  std::optional<std::string> error;
  std::size_t entity_count = 0;

  Json to_json() const;
};

struct IndexSummary {
  std::string sha256;
  std::string path;  // the written index.json
  bool ok = false;
  std::optional<std::string> error;
  std::size_t term_count = 0;

  Json to_json() const;
};

// The structure.json object (not written); its failed form when the UDF has
// pages and all of them failed.
Json build_structure(const std::string& project_id, const std::string& source_sha256, const Udf& udf);
// load_udf (its failures pass on), then structure.json written whole.
StructureSummary structure_one(const Project& project, const std::string& source_sha256);

// The index.json object (not written).
Json build_index(const std::string& project_id, const std::string& source_sha256, const Udf& udf);
IndexSummary index_one(const Project& project, const std::string& source_sha256);

// The words of a text: maximal runs of a-z, à è é ì ò ù (either case) and
// 0-9, lower-cased, each once at its first appearance.
std::vector<std::string> tokenize(std::string_view text);

// What the patterns find in a document's text.
struct Findings {
  bool damaged = false;
  std::vector<std::string> names;  // capitalised words, one or two in a row, in text order
  std::vector<std::string> years;  // 1800 to 2099 as whole words, duplicates kept
};
Findings scan_text(std::string_view text);
// The entity candidates of a text and its findings: the damage marker first,
// then names, place hints and years, each {kind, span, confidence, status}.
Json entity_candidates(std::string_view text, const Findings& found);

}  // namespace mirn::docpipe
