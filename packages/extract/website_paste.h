// The pasted-result parser: result text copied from a genealogy site (a
// search hit, a person page, an obituary block, a screenshot's recognised
// text) turned into the few fields the find layer needs, with a note for
// every rule that filled one. Fixed text rules only; every field is
// tentative and the user checks it before saving. Never fails on text.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirn::extract {

// Only this much of a paste is read; the rest is named in a note.
inline constexpr std::size_t PASTE_MAX_BYTES = 1 << 20;

// Notes of the guessing rules: a result that carries one must wait for the
// user to confirm explicitly that they checked its fields.
inline constexpr std::array<std::string_view, 7> GREEDY_PASTE_NOTE_MARKERS = {
    "name from first capitalized multi-word line",
    "birth year from first date in paste",
    "place from Italy/region place pattern",
    "country only",
    "region only",
    "weak_ocr",
    "from screenshot OCR",
};

struct WebsitePasteResult {
  std::optional<std::string> name;
  std::optional<std::string> place;  // the town: as a rule the first comma part
  std::optional<long long> birth_year;
  std::optional<std::string> birth_date;  // as written, or "about <year>"
  std::optional<std::string> parents;     // joined by " & "
  std::optional<std::string> notes;       // context bits joined by "; "
  std::string source_hint = "unknown";
  std::vector<std::string> confidence_notes;

  // {name, place, birth_year, birth_date, parents, notes, source_hint, confidence_notes}
  Json to_json() const;
};

// Invalid UTF-8 reads as U+FFFD; text past PASTE_MAX_BYTES is not read.
WebsitePasteResult parse_website_paste(std::string_view text);
Json parse_website_paste_dict(std::string_view text);

// "familysearch", "ancestry" or "unknown".
std::string detect_source_hint(std::string_view text);

// True when weak recognition is flagged, or when the notes carry a marker of
// GREEDY_PASTE_NOTE_MARKERS (compared case-folded).
bool needs_human_verify(std::span<const std::string> confidence_notes, bool weak_ocr = false);

}  // namespace mirn::extract
