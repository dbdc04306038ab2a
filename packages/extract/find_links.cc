/*
 * Turns a person hint into search terms and then into research links. find_terms normalises the
 * hint into a surname, given name, portal place, year and query. Each site builder returns a plain
 * page when it has nothing to search, and otherwise a search URL with encoded parameters.
 * open_urls_for_hint assembles the ordered list of labelled links, each tagged with a ladder name.
 * place_soft_prior resolves the place against the comuni table and tolerates failure. ResearchLink
 * and PlaceSoftPrior convert to and from JSON.
 */
#include "extract/find_links.h"

#include <algorithm>

#include "common/text.h"
#include "extract/comune.h"
#include "extract/find_terms.h"
#include "extract/person_key.h"
#include "extract/research_sites.h"

namespace mirn::extract {
namespace {

// Site bases are looked up on each call, not cached.
std::string antenati() { return site_base(ResearchSite::kAntenati); }
std::string familysearch() { return site_base(ResearchSite::kFamilySearch); }
std::string ancestry() { return site_base(ResearchSite::kAncestry); }

// The trimmed text when given and not blank.
std::optional<std::string> given_text(const OptText& value) {
  if (!value) return std::nullopt;
  std::string trimmed = text::strip(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Parameters are appended in call order, so the order of add_if calls fixes the query string's
// order.
void add_if(FormParams& params, const char* key, const OptText& value) {
  if (auto text = given_text(value)) params.emplace_back(key, std::move(*text));
}

// Empty parts are skipped and one space separates the rest: {"Rossi", "", "1890"} gives "Rossi
// 1890".
std::string join_present(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// Works on code points, so accented letters keep their UTF-8 form. A letter after a letter is
// lowered and any other letter is raised: "SAN GIOVANNI ROTONDO" becomes "San Giovanni Rotondo".
std::string title_case(std::string_view s) {
  std::string out;
  bool after_letter = false;
  for (const char32_t c : text::decode(s)) {
    std::string one;
    text::append_utf8(one, c);
    const bool letter = text::is_alpha(c);
    out += letter ? (after_letter ? text::lower(one) : text::upper(one)) : one;
    after_letter = letter;
  }
  return out;
}

bool has_letter(std::string_view s) {
  const std::u32string chars = text::decode(s);
  return std::any_of(chars.begin(), chars.end(), [](char32_t c) { return text::is_alpha(c); });
}

// True only when upper-casing changes nothing and lower-casing changes something, so "123" is not
// upper-cased but "NAPOLI" is.
bool is_upper_cased(std::string_view s) { return text::upper(s) == s && text::lower(s) != s; }

// Matched as substrings of the casefolded place; any hit marks the place as Italian and suppresses
// the Census Reporter link.
constexpr std::string_view kItalianPlaceWords[] = {"italy",   "italia", "comune", "provincia", "castellaneta",
                                                   "taranto", "napoli", "sicily", "sicilia"};

ResearchLink link(std::string label, std::string url, std::string ladder) {
  return ResearchLink{std::move(label), std::move(url), std::move(ladder)};
}

}  // namespace

// Example: name "Giuseppe Maria Rossi" with no surname or given gives surname "Rossi" and given
// "Giuseppe Maria". The query joins surname, place and year, falling back to the stripped name and
// then to the raw name. A place of just "IT", "Italy" or "Italia" does not count as a comune.
FindTerms find_terms(const PersonHint& hint) {
  FindTerms t;
  t.place = portal_place(hint);
  t.name = strip_honorific(hint.name);
  const std::vector<std::string> words = text::split_ws(t.name);
  t.surname = text::strip(hint.surname);
  if (t.surname.empty() && !words.empty()) t.surname = words.back();
  t.given = strip_honorific(hint.given);
  if (t.given.empty() && words.size() > 1) {
    t.given = text::join(std::vector<std::string>(words.begin(), words.end() - 1), " ");
  }
  t.birth_year = hint.birth_year;
  if (hint.birth_year) t.year = std::to_string(*hint.birth_year);
  t.query = join_present({t.surname, t.place, t.year.value_or("")});
  if (t.query.empty()) t.query = !t.name.empty() ? t.name : hint.name;
  const std::string folded = text::casefold(t.place);
  t.has_comune = !t.place.empty() && folded != "it" && folded != "italy" && folded != "italia";
  return t;
}

Json ResearchLink::to_json() const { return Json{{"label", label}, {"url", url}, {"ladder", ladder}}; }

// Missing keys become empty strings.
ResearchLink ResearchLink::from_json(const Json& value) {
  return ResearchLink{json::get_text(value, "label").value_or(""), json::get_text(value, "url").value_or(""),
                      json::get_text(value, "ladder").value_or("")};
}

// query and note default to empty; the other fields stay absent when their keys are missing.
PlaceSoftPrior PlaceSoftPrior::from_json(const Json& value) {
  return PlaceSoftPrior{json::get_text(value, "query").value_or(""),
                        json::get_text(value, "belfiore"),
                        json::get_text(value, "prov"),
                        json::get_bool(value, "active"),
                        json::get_text(value, "resolved_nome"),
                        json::get_text(value, "note").value_or("")};
}

Json PlaceSoftPrior::to_json() const {
  // Absent fields are written as JSON null rather than dropped, so the keys are always present.
  const auto or_null = [](const auto& value) { return value ? Json(*value) : Json(); };
  return Json{{"query", query},
              {"belfiore", or_null(belfiore)},
              {"prov", or_null(prov)},
              {"active", or_null(active)},
              {"resolved_nome", or_null(resolved_nome)},
              {"note", note}};
}

std::string antenati_fulltext_search(std::string_view query, std::string_view language) {
  const std::string trimmed = text::strip(query);
  // A blank query gives the Antenati home page in the requested language instead of an empty
  // search.
  if (trimmed.empty()) return antenati_home(language);
  return antenati() + "/?lang=" + path_encode(language) + "#/search?q=" + path_encode(trimmed);
}

std::string antenati_registry_search(std::string_view place, std::string_view tipologia, const OptText& year,
                                     std::string_view language) {
  std::string type = text::strip(tipologia);
  // An unknown tipologia falls back to Nati rather than producing an invalid search.
  if (std::find(ANTENATI_TIPOLOGIE.begin(), ANTENATI_TIPOLOGIE.end(), type) == ANTENATI_TIPOLOGIE.end()) type = "Nati";
  const std::string trimmed = text::strip(place);
  if (trimmed.empty()) return antenati_home(language);
  // anno is appended after localita, tipologia and lang, and only when a non-blank year is given.
  FormParams params = {{"localita", trimmed}, {"tipologia", type}, {"lang", std::string(language)}};
  add_if(params, "anno", year);
  return antenati() + "/search-registry/?" + form_encode(params);
}

std::string antenati_nominative_search(const OptText& cognome, const OptText& nome, std::string_view language) {
  FormParams params = {{"lang", std::string(language)}};
  add_if(params, "cognome", cognome);
  add_if(params, "nome", nome);
  // A size of 1 means only lang was added, so with neither name the home page is returned.
  if (params.size() == 1) return antenati_home(language);
  return antenati() + "/search-nominative/?" + form_encode(params);
}

std::string familysearch_person_search(const OptText& surname, const OptText& given, const OptText& place,
                                       const OptText& birth_year) {
  // count=20 is always present, so the size check below detects whether any search field was
  // given.
  FormParams params = {{"count", "20"}};
  add_if(params, "q.surname", surname);
  add_if(params, "q.givenName", given);
  add_if(params, "q.birthLikePlace", place);
  if (auto year = given_text(birth_year)) {
    // One year is used as both bounds, so the search covers exactly that birth year.
    params.emplace_back("q.birthLikeDate.from", *year);
    params.emplace_back("q.birthLikeDate.to", *year);
  }
  if (params.size() == 1) return familysearch_italy_records();
  return familysearch() + "/search/record/results?" + form_encode(params);
}

std::string familysearch_catalog_place(std::string_view place) {
  const std::string trimmed = text::strip(place);
  if (trimmed.empty()) return familysearch_italy_records();
  return familysearch() + "/search/catalog/results?count=20&query=%2Bplace%3A" + path_encode(trimmed);
}

std::string ancestry_person_search(const OptText& surname, const OptText& given, const OptText& birth_year) {
  // Given name comes first: given "Mario" and surname "Rossi" give name=Mario Rossi, and year 1890
  // gives birth=_1890.
  const std::string name = join_present({given_text(given).value_or(""), given_text(surname).value_or("")});
  FormParams params;
  if (!name.empty()) params.emplace_back("name", name);
  if (auto year = given_text(birth_year)) params.emplace_back("birth", "_" + *year);
  if (params.empty()) return ancestry() + "/search/";
  return ancestry() + "/search/?" + form_encode(params);
}

std::string portal_place(const PersonHint& hint) {
  // The raw place is preferred over the comune suggestion. An all-capital place such as "NAPOLI"
  // becomes "Napoli", while mixed case is kept as typed.
  std::string place = text::strip(!hint.place.empty() ? hint.place : hint.comune_suggestion.value_or(""));
  if (has_letter(place) && is_upper_cased(place)) return title_case(place);
  return place;
}

std::vector<ResearchLink> open_urls_for_hint(const PersonHint& hint) {
  const FindTerms t = find_terms(hint);
  const OptText year = t.year;
  std::vector<ResearchLink> links;
  // Per-type Antenati registry links appear only with a real comune; without one, a surname still
  // earns a fulltext link.
  if (t.has_comune) {
    for (const std::string_view type : ANTENATI_TIPOLOGIE) {
      const std::string what = type == "Nati" ? "Nati registers" : std::string(type);
      links.push_back(link("Antenati \u2014 browse " + what + " (" + t.place + ")",
                           antenati_registry_search(t.place, type, std::nullopt, "it"), "stato_civile"));
    }
    if (t.birth_year) {
      const long long y = *t.birth_year;
      // Example with year 1900: climb is min(1840, 1865) = 1840 and the marriage year is 1872, so
      // both links appear. With 1870, climb is 1810, below 1815, so only Matrimoni ~1842 is added.
      // With a year of 1865 or earlier, neither is added.
      links.push_back(link("Antenati \u2014 Nati in " + *year + " (often empty \u2014 many towns stop ~1865 online)",
                           antenati_registry_search(t.place, "Nati", year, "it"), "stato_civile_year"));
      if (y > 1865) {
        const long long climb = std::min(y - 60, 1865LL);
        if (climb >= 1815) {
          links.push_back(link(
              "Antenati \u2014 Nati ~" + std::to_string(climb) + " (~2 generations back \u2014 often still online)",
              antenati_registry_search(t.place, "Nati", std::to_string(climb), "it"), "stato_civile_climb"));
        }
        const long long marriage = y - 28;
        if (marriage >= 1815) {
          links.push_back(link("Antenati \u2014 Matrimoni ~" + std::to_string(marriage) +
                                   " (~1 generation back \u2014 may also be empty online)",
                               antenati_registry_search(t.place, "Matrimoni", std::to_string(marriage), "it"),
                               "stato_civile_year"));
        }
      }
    }
    // Fulltext links use the English interface, while the registry and nominative links use
    // Italian.
    links.push_back(link("Antenati fulltext (fallback)", antenati_fulltext_search(t.query, "en"), "stato_civile"));
  } else if (!t.surname.empty()) {
    links.push_back(link("Antenati fulltext (no comune yet)", antenati_fulltext_search(t.query, "en"), "stato_civile"));
  }
  if (!t.surname.empty()) {
    links.push_back(link("Antenati nominative (rapid-pass / low yield)",
                         antenati_nominative_search(t.surname, t.given, "it"), "stato_civile_nominative"));
  }
  links.push_back(
      link("FamilySearch person search", familysearch_person_search(t.surname, t.given, t.place, year), "civil_index"));
  if (!t.surname.empty() || !t.given.empty()) {
    links.push_back(link("Ancestry person search", ancestry_person_search(t.surname, t.given, year), "civil_index"));
  }
  if (!t.place.empty()) {
    links.push_back(link("FamilySearch catalog (place)", familysearch_catalog_place(t.place), "catalog"));
  }
  if (!t.surname.empty()) {
    links.push_back(link("Cognomix surname map", cognomix_surname(t.surname), "onomastic_prior"));
  }
  // The US hometown links are offered only while the comune is still unknown.
  if (!t.has_comune) {
    links.push_back(link(onestep_author() + " Ellis One-Step (gold)", onestep_ellis_island(), "us_passenger"));
    links.push_back(link("Ellis Island passenger search", ellis_passenger_search(), "us_passenger"));
    links.push_back(link("WWI draft cards (FamilySearch wiki)", familysearch_wwi_draft_records(), "us_draft"));
    links.push_back(link("SSA FOIA (SS-5) \u2014 hometown reveal", ssa_foia_ss5(), "us_ss5"));
    links.push_back(link("USCIS Genealogy", uscis_genealogy(), "us_naturalization"));
    links.push_back(link("IGG NYC indexes", igg_nyc_databases(), "us_vitals"));
  }
  const std::string folded = text::casefold(t.place);
  // An empty place matches no word, so a hint with no place still gets the Census Reporter link.
  const bool italian = std::any_of(std::begin(kItalianPlaceWords), std::end(kItalianPlaceWords),
                                   [&](std::string_view word) { return folded.find(word) != std::string::npos; });
  if (!italian) {
    std::string query = join_present({t.place, t.surname});
    if (query.empty()) query = hint.name;
    // The query falls back from place and surname to the hint's name, then to United States, so it
    // is never empty.
    if (query.empty()) query = "United States";
    links.push_back(link("Census Reporter (US geo xref)", census_reporter_search(query), "us_geo"));
  }
  return links;
}

// The comune suggestion is preferred over the raw place when it is non-empty. A place that is
// blank after trimming yields no prior at all.
std::optional<PlaceSoftPrior> place_soft_prior(const PersonHint& hint, const ComuneTable* table) {
  const std::string place =
      text::strip(hint.comune_suggestion && !hint.comune_suggestion->empty() ? *hint.comune_suggestion : hint.place);
  if (place.empty()) return std::nullopt;
  PlaceSoftPrior prior;
  // Only the text before the first comma is resolved: "Castellaneta, Taranto" is looked up as
  // "Castellaneta".
  prior.query = text::strip(std::string_view(place).substr(0, place.find(',')));
  prior.note =
      "Soft prior only \u2014 frazione \u2260 comune; confirm on the act. Dialect aliases (e.g. B\u2194V) not "
      "auto-tried.";
  try {
    // On success all four resolved fields are filled together; on any Error they all stay absent,
    // and the prior still returns its query and note.
    const ComuneRecord record = resolve_comune(prior.query, std::nullopt, table);
    prior.belfiore = record.cc;
    prior.prov = record.prov;
    prior.active = record.active;
    prior.resolved_nome = record.nome;
  } catch (const Error&) {
    // A soft prior: no comune data, or no single comune of that name.
  }
  return prior;
}

}  // namespace mirn::extract
