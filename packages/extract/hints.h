// Soft research hints from what a user typed or pasted into a project: the
// people a note names, with a place, a suggested comune and a birth year or
// date, and the raw places and years it mentions. Pure: no network, no file
// but the comune data, never the tree; every hint is "TENTATIVE".
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirn::extract {

struct PersonHint {
  std::string name;  // "Unknown" when the text names nobody
  std::string surname;
  std::string given;
  std::string place;  // the text's primary place, as written
  std::optional<std::string> comune_suggestion;
  std::optional<long long> birth_year;
  std::optional<std::string> birth_date;  // YYYY-MM-DD
  std::string source_note;
  std::string confidence = "TENTATIVE";

  Json to_json() const;
  // Reads the object form back; absent or null members take their defaults.
  static PersonHint from_json(const Json& value);
};

struct IntakeHintBundle {
  std::vector<PersonHint> people;
  std::vector<std::string> raw_places;  // no two equal when case-folded
  std::vector<long long> raw_years;

  Json to_json() const;
};

// Sample texts about public figures may carry fixed name corrections. A rule
// applies when the whole text contains `text_trigger` (case-sensitive):
//   kSurnameIs: the computed surname, lower-cased, is one of `forms`; the
//     surname becomes `surname`.
//   kNameContains: the cleaned name, lower-cased, contains one of `forms`;
//     given and surname become `given` and `surname`.
struct HintFixtureRule {
  enum class Match { kSurnameIs, kNameContains };
  std::string_view text_trigger;
  Match match;
  std::vector<std::string_view> forms;
  std::string_view given;
  std::string_view surname;
};

// The shipped rules: none.
std::span<const HintFixtureRule> hint_fixture_rules();

// Never fails; the comune lookup's failures fall back to the typed place.
IntakeHintBundle parse_intake_text(std::string_view text, std::string_view source_note = "");
IntakeHintBundle parse_intake_text(std::string_view text, std::string_view source_note,
                                   std::span<const HintFixtureRule> rules);

// Years and places without repeats; a person whose identity collides with one
// kept before is dropped. The inputs are not changed.
IntakeHintBundle merge_hint_bundles(const std::vector<IntakeHintBundle>& bundles);

}  // namespace mirn::extract
