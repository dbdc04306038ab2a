/*
 * Scans the pages' text of a UDF for provisional entities and search terms, and writes the
 * structure.json and index.json reports. scan_text walks the text as code points through Chars,
 * looking for damage markers, capitalised names and years. entity_candidates turns those findings
 * into entity objects, and build_structure and build_index assemble the reports, with a fixed
 * failed shape when every page failed. structure_one and index_one load the UDF, build a report,
 * write it and summarise it, taking ok from whether the report has an error.
 */
#include "docpipe/structure.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "common/text.h"

namespace mirn::docpipe {
namespace {

constexpr std::string_view kMerge = "HUMAN_GATE_REQUIRED";
constexpr std::string_view kProvisional = "PROVISIONAL";
constexpr std::string_view kDamagedSpan = "transcript has gap / illegible marker";
constexpr std::string_view kPlaceHints[] = {"milano", "comune", "parrocchia", "provincia", "antenati"};
// Field labels that fit the name pattern; they are compared in exact case and excluded from
// person_or_place.
constexpr std::string_view kNotNames[] = {"Kind", "Year", "Comune", "Subject"};

// The text as code points, with the byte offset where each one starts (and
// the text's size at the end), so that spans are cut as written.
struct Chars {
  // offsets gets one entry more than cps, the text's byte size, so span(from, size()) is always
  // valid.
  explicit Chars(std::string_view utf8) : text(utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
      const text::Char c = text::char_at(utf8, i);
      cps.push_back(c.code_point);
      offsets.push_back(i);
      i += c.size;
    }
    offsets.push_back(utf8.size());
  }
  std::size_t size() const { return cps.size(); }
  // from and to are code-point indices. In "Nicolò x", span(0, 6) cuts bytes 0 to 7, because ò
  // takes two bytes.
  std::string span(std::size_t from, std::size_t to) const {
    return std::string(text.substr(offsets[from], offsets[to] - offsets[from]));
  }

  std::string_view text;
  std::u32string cps;
  std::vector<std::size_t> offsets;
};

// Word characters for boundaries: every letter and digit of any script, and "_".
bool is_word(char32_t c) { return c == U'_' || text::is_alnum(c); }

// Only A–Z and these six accented capitals start a name, so a word such as "Ángel" is never taken.
bool is_name_capital(char32_t c) {
  return (c >= U'A' && c <= U'Z') || c == U'\u00c0' || c == U'\u00c8' || c == U'\u00c9' || c == U'\u00cc' ||
         c == U'\u00d2' || c == U'\u00d9';
}

bool is_name_small(char32_t c) {
  return (c >= U'a' && c <= U'z') || c == U'\u00e0' || c == U'\u00e8' || c == U'\u00e9' || c == U'\u00ec' ||
         c == U'\u00f2' || c == U'\u00f9';
}

// Letters compared without regard to case, with the equivalents that a
// case-insensitive pattern admits (the dotted and dotless i, the Kelvin sign).
char32_t fold(char32_t c) {
  // U'a' - U'A' is 0x20; only the text side is folded, so every pattern word must be written in
  // lower case.
  if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');
  switch (c) {
    case U'\u0130':
    case U'\u0131':
      return U'i';
    case U'\u212a':
      return U'k';
    case U'\u017f':
      return U's';
    default:
      return c;
  }
}

bool boundary_before(const Chars& t, std::size_t i) { return i == 0 || !is_word(t.cps[i - 1]); }
bool boundary_after(const Chars& t, std::size_t end) { return end == t.size() || !is_word(t.cps[end]); }

bool folded_at(const Chars& t, std::size_t i, std::u32string_view word) {
  // A match that would run past the end is refused before any character is read.
  if (i + word.size() > t.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (fold(t.cps[i + k]) != word[k]) return false;
  }
  return true;
}

// "[...]" with blanks around the dots, "[…]", "??", UNK as a word, or
// "illegib" anywhere, in any letter case.
bool damaged_at(const Chars& t, std::size_t i) {
  const char32_t c = t.cps[i];
  const std::size_t n = t.size();
  if (c == U'?') return i + 1 < n && t.cps[i + 1] == U'?';
  if (c == U'[') {
    // "[…]" with the ellipsis character must be exact, with no blanks, while three dots may have
    // blanks on both sides, so "[ ... ]" matches and "[..]" does not.
    if (i + 2 < n && t.cps[i + 1] == U'\u2026' && t.cps[i + 2] == U']') return true;
    std::size_t j = i + 1;
    while (j < n && text::is_space(t.cps[j])) ++j;
    if (!folded_at(t, j, U"...")) return false;
    j += 3;
    while (j < n && text::is_space(t.cps[j])) ++j;
    return j < n && t.cps[j] == U']';
  }
  // "illegib" matches even inside a word, but "unk" must be a whole word: in "unknown" the
  // following "n" is a word character, so it does not count.
  if (folded_at(t, i, U"illegib")) return true;
  return folded_at(t, i, U"unk") && boundary_before(t, i) && boundary_after(t, i + 3);
}

// The end of a capitalised word starting at i, or i when there is none.
std::size_t capitalised_word_end(const Chars& t, std::size_t i) {
  // A capital must be followed by at least one small letter, so "A" or all-caps "ROSSI" gives no
  // word.
  if (i >= t.size() || !is_name_capital(t.cps[i])) return i;
  std::size_t j = i + 1;
  while (j < t.size() && is_name_small(t.cps[j])) ++j;
  return j > i + 1 ? j : i;
}

// A capitalised word, and a second one after white space when it ends on a
// boundary; else the first alone when it does. 0 when neither.
std::size_t name_end(const Chars& t, std::size_t i) {
  // A name cannot start inside a word, so no name is found within "xMaria".
  if (!boundary_before(t, i)) return 0;
  const std::size_t first = capitalised_word_end(t, i);
  if (first == i) return 0;
  std::size_t gap = first;
  while (gap < t.size() && text::is_space(t.cps[gap])) ++gap;
  // The second word is taken only after white space and only if it ends on a boundary. "Maria
  // Rossi," gives both words, while in "Maria Rossi2" the digit blocks the pair and "Maria" alone
  // is returned.
  if (gap > first) {
    const std::size_t second = capitalised_word_end(t, gap);
    if (second > gap && boundary_after(t, second)) return second;
  }
  // A first word glued to a digit or "_", as in "Maria2", gives no name.
  return boundary_after(t, first) ? first : 0;
}

bool year_at(const Chars& t, std::size_t i) {
  // The four digits must stand alone, so "12345" yields nothing; the prefix test keeps 1800–2099,
  // so "1799" is dropped.
  if (i + 4 > t.size() || !boundary_before(t, i) || !boundary_after(t, i + 4)) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    if (t.cps[i + k] < U'0' || t.cps[i + k] > U'9') return false;
  }
  const char32_t a = t.cps[i];
  const char32_t b = t.cps[i + 1];
  return (a == U'1' && (b == U'8' || b == U'9')) || (a == U'2' && b == U'0');
}

// Every entity has the same four keys and starts as PROVISIONAL.
Json entity(std::string_view kind, std::string span, std::string_view confidence) {
  Json out = Json::object();
  out["kind"] = kind;
  out["span"] = std::move(span);
  out["confidence"] = confidence;
  out["status"] = kProvisional;
  return out;
}

std::size_t count_lines(std::string_view text) {
  std::size_t n = 0;
  // Blank and whitespace-only lines are not counted.
  for (const std::string& line : text::splitlines(text)) n += text::strip(line).empty() ? 0 : 1;
  return n;
}

bool all_pages_failed(const Udf& udf) {
  // An empty page list is not "all failed", so a UDF with no pages gets the normal report.
  return !udf.pages.empty() &&
         std::all_of(udf.pages.begin(), udf.pages.end(), [](const Page& p) { return p.status == "failed"; });
}

Json head(const std::string& project_id, const std::string& source_sha256, const Udf& udf) {
  Json out = Json::object();
  out["schema_version"] = SCHEMA_VERSION;
  out["project_id"] = project_id;
  out["source_sha256"] = source_sha256;
  out["source_path"] = udf.source_path ? Json(*udf.source_path) : Json(nullptr);
  return out;
}

// The summaries take ok from whether this error text is absent.
std::optional<std::string> error_of(const Json& report) { return json::get_text(report, "error"); }

// Narrower than is_word: only ASCII digits and letters and the six accented pairs form terms, so
// any other letter splits a term.
bool is_term_char(char32_t c) { return (c >= U'0' && c <= U'9') || is_name_small(c) || is_name_capital(c); }

// A-Z and À È É Ì Ò Ù lie 0x20 below their small letters.
char32_t term_lower(char32_t c) { return is_name_capital(c) ? c + 0x20 : c; }

}  // namespace

Findings scan_text(std::string_view text) {
  const Chars t(text);
  Findings found;
  // The scan stops at the first marker, because only the flag is kept.
  for (std::size_t i = 0; i < t.size() && !found.damaged; ++i) found.damaged = damaged_at(t, i);
  for (std::size_t i = 0; i < t.size();) {
    // Names are taken left to right without overlap, and scanning resumes after each match; 0 can
    // mean "none" because a found end always lies past i.
    if (const std::size_t end = name_end(t, i)) {
      found.names.push_back(t.span(i, end));
      i = end;
    } else {
      ++i;
    }
  }
  // Years are scanned in a separate pass, four code points at a time after each hit.
  for (std::size_t i = 0; i < t.size();) {
    if (year_at(t, i)) {
      found.years.push_back(t.span(i, i + 4));
      i += 4;
    } else {
      ++i;
    }
  }
  return found;
}

Json entity_candidates(std::string_view text, const Findings& found) {
  // Any damage marker lowers every name's confidence to low.
  const std::string_view name_confidence = found.damaged ? "low" : "medium";

  Json entities = Json::array();
  // The marker entity always comes first and carries a fixed span, not the text that was found.
  if (found.damaged) entities.push_back(entity("damaged_marker", std::string(kDamagedSpan), "low"));
  std::set<std::string> taken;
  for (const std::string& name : found.names) {
    if (std::find(std::begin(kNotNames), std::end(kNotNames), name) != std::end(kNotNames)) continue;
    // Names are deduplicated by their lower-case form, so only the first spelling of each is kept.
    if (!taken.insert(text::lower(name)).second) continue;
    entities.push_back(entity("person_or_place", name, name_confidence));
  }
  const std::string lowered = text::lower(text);
  for (const std::string_view hint : kPlaceHints) {
    // A hint matches as a substring anywhere in the lowered text, even inside a word, and is
    // skipped when a name with the same lowered form, such as "Milano", was already taken.
    if (lowered.find(hint) == std::string::npos || taken.contains(std::string(hint))) continue;
    entities.push_back(entity("place_hint", std::string(hint), "low"));
  }
  // Years keep their duplicates and their text order.
  for (const std::string& year : found.years) entities.push_back(entity("year", year, "medium"));
  return entities;
}

Json build_structure(const std::string& project_id, const std::string& source_sha256, const Udf& udf) {
  Json out = head(project_id, source_sha256, udf);
  // The failed report keeps the same keys, with empty values, and adds the error ALL_PAGES_FAILED.
  if (all_pages_failed(udf)) {
    out["status"] = "failed";
    out["merge"] = kMerge;
    out["llm_nas"] = false;
    out["entities"] = Json::array();
    out["typed_slices"] = Json::object();
    out["transcript_excerpt"] = "";
    out["error"] = ALL_PAGES_FAILED;
    return out;
  }
  const std::string text = pages_text(udf);
  const Findings found = scan_text(text);
  Json entities = entity_candidates(text, found);

  Json slices = Json::object();
  slices["line_count"] = count_lines(text);
  slices["char_count"] = text::length(text);
  slices["has_damaged_marker"] = found.damaged;
  slices["years"] = found.years;

  out["status"] = kProvisional;
  out["merge"] = kMerge;
  out["llm_nas"] = false;
  out["entities"] = std::move(entities);
  out["typed_slices"] = std::move(slices);
  out["transcript_excerpt"] = text::prefix(text, EXCERPT_CHARS);
  return out;
}

Json build_index(const std::string& project_id, const std::string& source_sha256, const Udf& udf) {
  Json out = head(project_id, source_sha256, udf);
  const bool failed = all_pages_failed(udf);
  // Failed documents are not tokenized and get an empty term list.
  const std::vector<std::string> terms = failed ? std::vector<std::string>{} : tokenize(pages_text(udf));
  // A successful index is marked "stub" rather than PROVISIONAL.
  out["status"] = failed ? "failed" : "stub";
  out["backend"] = "tokenize_v1";
  out["meilisearch"] = false;
  out["term_count"] = terms.size();
  out["terms"] = terms;
  if (failed) out["error"] = ALL_PAGES_FAILED;
  return out;
}

StructureSummary structure_one(const Project& project, const std::string& source_sha256) {
  const Udf udf = load_udf(project, source_sha256);
  // Load and write failures propagate as exceptions; only the all-pages-failed case is reported
  // through ok and error.
  const Json report = build_structure(project.id(), source_sha256, udf);
  const std::filesystem::path path = udf_dir(project, source_sha256) / "structure.json";
  write_processed_file(project, path, report);
  StructureSummary summary{source_sha256, path.string()};
  summary.error = error_of(report);
  summary.ok = !summary.error;
  // The count is read back from the report that was just written.
  summary.entity_count = report["entities"].size();
  return summary;
}

IndexSummary index_one(const Project& project, const std::string& source_sha256) {
  const Udf udf = load_udf(project, source_sha256);
  const Json report = build_index(project.id(), source_sha256, udf);
  const std::filesystem::path path = udf_dir(project, source_sha256) / "index.json";
  write_processed_file(project, path, report);
  IndexSummary summary{source_sha256, path.string()};
  summary.error = error_of(report);
  summary.ok = !summary.error;
  summary.term_count = report["terms"].size();
  return summary;
}

// Terms keep the order of their first occurrence, and term_lower folds their case, so "Rossi
// rossi" gives the single term "rossi". Because ü is not a term character, "Müller" gives "m" and
// "ller".
std::vector<std::string> tokenize(std::string_view text) {
  std::vector<std::string> terms;
  std::unordered_set<std::string> seen;
  std::string term;
  const auto flush = [&] {
    if (!term.empty() && seen.insert(term).second) terms.push_back(term);
    term.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const text::Char c = text::char_at(text, i);
    // The index advances before the character is classified, so each character, whether kept or a
    // separator, is consumed exactly once.
    i += c.size;
    if (is_term_char(c.code_point)) {
      text::append_utf8(term, term_lower(c.code_point));
    } else {
      flush();
    }
  }
  flush();
  return terms;
}

Json StructureSummary::to_json() const {
  Json out = Json::object();
  out["sha256"] = sha256;
  out["path"] = path;
  out["ok"] = ok;
  // error is null exactly when ok is true, since both come from the same optional.
  out["error"] = error ? Json(*error) : Json(nullptr);
  out["entity_count"] = entity_count;
  return out;
}

Json IndexSummary::to_json() const {
  Json out = Json::object();
  out["sha256"] = sha256;
  out["path"] = path;
  out["ok"] = ok;
  out["error"] = error ? Json(*error) : Json(nullptr);
  out["term_count"] = term_count;
  return out;
}

}  // namespace mirn::docpipe
