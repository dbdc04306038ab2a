// The document catalogue and the document rows of a pathway's plan, with the
// one authentication regime of the plan and each row's translation venue.
// Every row is a research label: none claims a document correct or enough.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "citizenship/tables.h"
#include "common/json.h"

namespace mirn::citizenship {

// The catalogue entry with exactly this id, or null.
const DocumentSpec* find_document(std::string_view doc_id);

// {doc_id, title, purpose, issuing, research_ok, filing_grade, auth_regime,
// translation, note, apostille}, from the entry's own regime.
Json document_record(const DocumentSpec& spec);

// The plan's regime: a forced one other than venue_fork, else the country's
// default unless that is venue_fork, else hague_apostille. Never venue_fork.
AuthRegime resolve_auth_regime(std::string_view country = {}, std::optional<AuthRegime> forced = std::nullopt);

// {id, label, instrument, instrument_doc_id, country, forced, overlay_note,
// detail, legal_advice}.
Json auth_regime_block(std::string_view country = {}, std::optional<AuthRegime> forced = std::nullopt);

// The plan rows of a pathway: its documents in order (HAGUE_APOSTILLE
// replaced by the plan regime's instrument or dropped under none), then the
// extra catalogue ids as "if_applicable"; each id once. Rows add
// `requirement` after `apostille`.
Json documents_for_pathway(PathwayId pathway, std::span<const std::string> extra_doc_ids = {},
                           std::string_view country = {}, std::optional<AuthRegime> forced = std::nullopt);

}  // namespace mirn::citizenship
