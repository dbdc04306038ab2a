/*
 * Turns the constant regime, country and foreign-guide tables into lookups and JSON payloads. A
 * regime lookup indexes AUTH_REGIME_META by the enum's underlying value, so each table row must
 * sit at its enum's position. Parsing goes the other way and matches on the name through
 * find_named. A country lookup first normalizes the code and then scans COUNTRY_AUTH_REGIME or
 * COUNTRY_OVERLAY_NOTES in order, stopping at the first match. The JSON builders copy table fields
 * into objects and add legal_advice false, and the plan embeds the guide block that
 * foreign_title_guides_payload builds.
 */
#include "citizenship/regimes.h"

#include "citizenship/named.h"
#include "citizenship/text_list.h"
#include "common/errors.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::citizenship {
namespace {

// Empty text becomes JSON null, not "", so a regime with no instrument document carries
// instrument_doc_id null; the tests expect this for none and venue_fork.
Json text_or_null(std::string_view text) { return text.empty() ? Json(nullptr) : Json(std::string(text)); }

Json guide_json(const ForeignTitleGuide& guide) {
  Json out = Json::object();
  out["country"] = std::string(guide.country);
  out["label"] = std::string(guide.label);
  out["model"] = std::string(guide.model);
  out["primary_proof"] = std::string(guide.primary_proof);
  out["corroborating"] = std::string(guide.corroborating);
  out["derivative_red_flags"] = std::string(guide.derivative_red_flags);
  out["pack_tip"] = std::string(guide.pack_tip);
  // With no gate code the guide gets conditional_gate null, and gate_cutoff and gate_require are
  // not read at all.
  if (guide.gate_code.empty()) {
    out["conditional_gate"] = nullptr;
    return out;
  }
  Json gate = Json::object();
  gate["code"] = std::string(guide.gate_code);
  // The cutoff key is left out when empty rather than set to null, so a gate is {code, require} or
  // {code, cutoff, require}; for example, the BR gate has no cutoff and the AR gate has
  // 1974-09-12.
  if (!guide.gate_cutoff.empty()) gate["cutoff"] = std::string(guide.gate_cutoff);
  gate["require"] = std::string(guide.gate_require);
  out["conditional_gate"] = std::move(gate);
  return out;
}

}  // namespace

// The regime must be one of the enum's values, because its underlying value is used directly as
// the row index.
const RegimeSpec& regime_spec(AuthRegime regime) { return AUTH_REGIME_META[static_cast<std::size_t>(regime)]; }

std::string_view to_text(AuthRegime regime) { return regime_spec(regime).name; }

AuthRegime parse_auth_regime(std::string_view text) {
  // The whole text must equal a regime name, so the tests reject "Hague_Apostille", "none " and
  // "venue-fork"; the error message quotes the text and adds the fixed suffix.
  if (const RegimeSpec* spec = find_named(AUTH_REGIME_META, text)) return spec->id;
  throw InvalidValueError(literal(text) + std::string(INVALID_REGIME_SUFFIX));
}

std::optional<AuthRegime> optional_auth_regime(std::string_view text) {
  // Only the empty text means no forced regime; any other text goes through the strict parse, so a
  // misspelt regime throws rather than silently becoming none.
  if (text.empty()) return std::nullopt;
  return parse_auth_regime(text);
}

Json auth_regime_meta(AuthRegime regime) {
  const RegimeSpec& spec = regime_spec(regime);
  Json out = Json::object();
  out["id"] = std::string(spec.name);
  out["label"] = std::string(spec.label);
  out["instrument"] = std::string(spec.instrument);
  out["detail"] = std::string(spec.detail);
  out["instrument_doc_id"] = text_or_null(spec.instrument_doc_id);
  out["requires_apostille"] = spec.requires_apostille;
  out["legal_advice"] = false;
  return out;
}

Json list_auth_regimes() {
  Json out = Json::array();
  // Entries keep table order, so the list order is AUTH_REGIME_META's order, which runs from none
  // to venue_fork.
  for (const RegimeSpec& spec : AUTH_REGIME_META) out.push_back(auth_regime_meta(spec.id));
  return out;
}

std::string normalize_country(std::string_view country_code) { return text::upper(text::strip(country_code)); }

AuthRegime regime_for_country(std::string_view country_code) {
  const std::string country = normalize_country(country_code);
  for (const CountryRegime& entry : COUNTRY_AUTH_REGIME) {
    // The stored codes are compared with the normalized input, so " ch " finds the CH row and the
    // first matching row wins.
    if (entry.country == country) return entry.regime;
  }
  // An unlisted, empty or malformed code such as "IT", "" or "CHE" falls back to venue_fork, which
  // leaves the regime to be settled at plan time.
  return AuthRegime::kVenueFork;
}

std::string overlay_note_for_country(std::string_view country_code) {
  const std::string country = normalize_country(country_code);
  for (const CountryNote& entry : COUNTRY_OVERLAY_NOTES) {
    if (entry.country == country) return std::string(entry.note);
  }
  // The empty text stands for no note, and callers test for emptiness rather than for an optional.
  return "";
}

std::optional<std::string_view> auth_instrument_doc_id(AuthRegime regime) {
  const std::string_view id = regime_spec(regime).instrument_doc_id;
  // A row with an empty instrument id gives none, so callers never receive an empty catalogue id.
  if (id.empty()) return std::nullopt;
  return id;
}

bool regime_requires_apostille(AuthRegime regime) { return regime_spec(regime).requires_apostille; }

Json foreign_title_guides_payload() {
  Json countries = Json::array();
  // Guides keep the order of FOREIGN_IUS_SOLI_GUIDES, and the test pins that order by index.
  for (const ForeignTitleGuide& guide : FOREIGN_IUS_SOLI_GUIDES) countries.push_back(guide_json(guide));
  Json out = Json::object();
  out["doc_id"] = std::string(FOREIGN_TITLE_DOC_ID);
  out["legal_advice"] = false;
  out["note"] = std::string(FOREIGN_TITLE_GUIDES_NOTE);
  out["universal_questions"] = text_list(UNIVERSAL_CLOCK_A_QUESTIONS);
  out["countries"] = std::move(countries);
  return out;
}

}  // namespace mirn::citizenship
