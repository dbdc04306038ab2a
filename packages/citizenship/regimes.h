// Authentication regimes: how a foreign public document becomes usable in
// Italy. A regime is a research label about paperwork, never an eligibility
// claim. Depends on no other citizenship module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "citizenship/tables.h"
#include "common/json.h"

namespace mirn::citizenship {

const RegimeSpec& regime_spec(AuthRegime regime);
std::string_view to_text(AuthRegime regime);
// The regime whose id is exactly this; InvalidValueError
// "'{value}' is not a valid AuthRegime" otherwise.
AuthRegime parse_auth_regime(std::string_view text);
// An operator's forced regime: the empty text is none.
std::optional<AuthRegime> optional_auth_regime(std::string_view text);

// {id, label, instrument, detail, instrument_doc_id, requires_apostille, legal_advice}.
Json auth_regime_meta(AuthRegime regime);
Json list_auth_regimes();

// An issuing country code trimmed and upper-cased (" ch " -> "CH").
std::string normalize_country(std::string_view country_code);
// The country's default regime; venue_fork for an empty or unlisted code.
AuthRegime regime_for_country(std::string_view country_code);
// The country's overlay note, or "".
std::string overlay_note_for_country(std::string_view country_code);
// The catalogue id of the regime's instrument; none for none and venue_fork.
std::optional<std::string_view> auth_instrument_doc_id(AuthRegime regime);
// True for hague_apostille only (venue_fork is not yet resolved).
bool regime_requires_apostille(AuthRegime regime);

// The foreign nationality-by-birth guides block that a plan embeds:
// {doc_id, legal_advice, note, universal_questions, countries}.
Json foreign_title_guides_payload();

}  // namespace mirn::citizenship
