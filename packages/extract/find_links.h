// Research links for one tentative person: searches on the state archives
// portal (Antenati), FamilySearch and Ancestry, the ordered find ladder, the
// comune prior of the person's place, the "do this next" card and the
// four-step checklist. Pure, apart from the comune lookup of the prior.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "extract/hints.h"
#include "extract/pointers.h"

namespace mirn::extract {

class ComuneTable;

// Register types of the portal.
inline constexpr std::array<std::string_view, 3> ANTENATI_TIPOLOGIE = {"Nati", "Matrimoni", "Morti"};

std::string antenati_fulltext_search(std::string_view query, std::string_view language = "en");
// Any register type but the three exact spellings becomes "Nati".
std::string antenati_registry_search(std::string_view place, std::string_view tipologia = "Nati",
                                     const OptText& year = std::nullopt, std::string_view language = "it");
std::string antenati_nominative_search(const OptText& cognome, const OptText& nome, std::string_view language = "it");
std::string familysearch_person_search(const OptText& surname, const OptText& given, const OptText& place,
                                       const OptText& birth_year);
std::string familysearch_catalog_place(std::string_view place);
std::string ancestry_person_search(const OptText& surname, const OptText& given, const OptText& birth_year);

// One rung of the ladder; `ladder` names the research road it serves
// (stato_civile, civil_index, us_passenger, ...).
struct ResearchLink {
  std::string label;
  std::string url;
  std::string ladder;

  Json to_json() const;
  // Absent or mistyped members take their defaults.
  static ResearchLink from_json(const Json& value);
};

struct PlaceSoftPrior {
  std::string query;
  std::optional<std::string> belfiore;
  std::optional<std::string> prov;
  std::optional<bool> active;
  std::optional<std::string> resolved_nome;
  std::string note;

  Json to_json() const;
  // Absent or mistyped members take their defaults.
  static PlaceSoftPrior from_json(const Json& value);
};

struct NextActionCard {
  std::string id;  // us_hometown, italian_civil_gap or italian_civil
  std::string title;
  std::string why;
  std::string years_window;
  std::vector<std::string> certificate_types;
  std::vector<std::string> actions;
  std::vector<std::string> open_link_labels;  // ladder labels to open first
  std::string done_when;
  std::optional<std::string> antenati_note;
  std::string tree_tip;
  std::string remote_analogy;

  Json to_json() const;
  // Absent or mistyped members take their defaults.
  static NextActionCard from_json(const Json& value);
};

struct ChecklistStep {
  int step = 0;
  std::string title;
  std::vector<std::string> actions;
  std::string done_when;
  std::vector<std::string> failure_modes;

  Json to_json() const;
  // Absent or mistyped members take their defaults.
  static ChecklistStep from_json(const Json& value);
};

// The hint's place (else its suggested comune), in title case when typed in
// the data set's upper case: "NAPOLI" -> "Napoli".
std::string portal_place(const PersonHint& hint);

std::vector<ResearchLink> open_urls_for_hint(const PersonHint& hint);
// nullopt when the hint has no place; an unresolved place leaves the four
// comune values empty. The table is searched instead of the loaded data.
std::optional<PlaceSoftPrior> place_soft_prior(const PersonHint& hint, const ComuneTable* table = nullptr);
NextActionCard next_action_for_hint(const PersonHint& hint);
std::vector<ChecklistStep> find_checklist_steps(const PersonHint& hint);

}  // namespace mirn::extract
