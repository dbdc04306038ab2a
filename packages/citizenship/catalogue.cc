/*
 * Builds JSON rows for the citizenship document catalogue and for the document list of a pathway's
 * plan. A plan first resolves one authentication regime from an optional forced regime and a
 * country code. documents_for_pathway then walks the pathway's documents in order. It swaps the
 * apostille entry for the plan regime's instrument, or drops it when there is none, and appends
 * extra ids. Each row starts from document_record, and plan_row resolves venue forks and adds a
 * requirement label.
 */
#include "citizenship/catalogue.h"

#include <set>

#include "citizenship/pathways.h"
#include "citizenship/regimes.h"

namespace mirn::citizenship {
namespace {

// Indexes TRANSLATIONS by the enum's underlying value, so that table must list its texts in
// Translation's order.
std::string text_of(Translation translation) {
  return std::string(TRANSLATIONS[static_cast<std::size_t>(translation)]);
}

// The entry as a plan row: a venue-fork regime takes the plan regime and a
// venue-fork translation the pathway's venue.
Json plan_row(const DocumentSpec& spec, bool required, const PathwaySpec& pathway, AuthRegime plan_regime) {
  Json row = document_record(spec);
  // apostille is recomputed from the plan regime so it agrees with the replaced auth_regime.
  // Entries with a fixed regime keep what document_record gave.
  if (spec.auth_regime == AuthRegime::kVenueFork) {
    row["auth_regime"] = std::string(to_text(plan_regime));
    row["apostille"] = regime_requires_apostille(plan_regime);
  }
  if (spec.translation == Translation::kVenueFork) row["translation"] = text_of(pathway.fork_translation);
  // Added last, so requirement follows apostille in every row.
  row["requirement"] = std::string(required ? REQUIREMENT_REQUIRED : REQUIREMENT_IF_APPLICABLE);
  return row;
}

}  // namespace

// A linear, exact and case-sensitive scan: "us_marriage" and "" return null.
const DocumentSpec* find_document(std::string_view doc_id) {
  for (const DocumentSpec& spec : DOC_CATALOG) {
    if (spec.doc_id == doc_id) return &spec;
  }
  return nullptr;
}

Json document_record(const DocumentSpec& spec) {
  Json out = Json::object();
  out["doc_id"] = std::string(spec.doc_id);
  out["title"] = std::string(spec.title);
  out["purpose"] = std::string(spec.purpose);
  out["issuing"] = std::string(spec.issuing);
  out["research_ok"] = spec.research_ok;
  out["filing_grade"] = spec.filing_grade;
  out["auth_regime"] = std::string(to_text(spec.auth_regime));
  out["translation"] = text_of(spec.translation);
  out["note"] = std::string(spec.note);
  out["apostille"] = regime_requires_apostille(spec.auth_regime);
  return out;
}

AuthRegime resolve_auth_regime(std::string_view country, std::optional<AuthRegime> forced) {
  // A forced venue_fork is ignored and the country decides: venue_fork forced with "FR" gives
  // eu_2016_1191.
  if (forced && *forced != AuthRegime::kVenueFork) return *forced;
  if (!country.empty()) {
    const AuthRegime by_country = regime_for_country(country);
    if (by_country != AuthRegime::kVenueFork) return by_country;
  }
  // Reached with no country, or with a country whose own default is venue_fork.
  return AuthRegime::kHagueApostille;
}

Json auth_regime_block(std::string_view country, std::optional<AuthRegime> forced) {
  const RegimeSpec& spec = regime_spec(resolve_auth_regime(country, forced));
  const Json meta = auth_regime_meta(spec.id);
  Json out = Json::object();
  out["id"] = meta["id"];
  out["label"] = meta["label"];
  out["instrument"] = meta["instrument"];
  out["instrument_doc_id"] = meta["instrument_doc_id"];
  out["country"] = normalize_country(country);
  // Records whether any regime was passed, even a venue_fork that the country overrode.
  out["forced"] = forced.has_value();
  out["overlay_note"] = overlay_note_for_country(country);
  out["detail"] = meta["detail"];
  out["legal_advice"] = false;
  return out;
}

Json documents_for_pathway(PathwayId pathway, std::span<const std::string> extra_doc_ids, std::string_view country,
                           std::optional<AuthRegime> forced) {
  const PathwaySpec& spec = pathway_spec(pathway);
  const AuthRegime plan_regime = resolve_auth_regime(country, forced);
  const std::optional<std::string_view> instrument = auth_instrument_doc_id(plan_regime);
  const std::optional<std::string_view> apostille = auth_instrument_doc_id(AuthRegime::kHagueApostille);

  Json rows = Json::array();
  // Holds views of the catalogue's own ids, not of the caller's strings, so each id appears once.
  std::set<std::string_view> emitted;
  auto emit = [&](std::string_view doc_id, bool required) {
    const DocumentSpec* doc = find_document(doc_id);
    // Unknown ids are skipped. For a repeat the first row wins with its requirement, so an extra
    // naming a required pathway document stays required.
    if (!doc || !emitted.insert(doc->doc_id).second) return;
    rows.push_back(plan_row(*doc, required, spec, plan_regime));
  };

  for (const PathwayDocument& entry : PATHWAY_DOCS[static_cast<std::size_t>(pathway)].documents) {
    std::string_view doc_id = entry.doc_id;
    // Only the entry equal to the apostille's id is swapped, and only when the plan regime is not
    // hague_apostille. The instrument takes that entry's required flag.
    if (doc_id == apostille && plan_regime != AuthRegime::kHagueApostille) {
      // A regime with no instrument document drops the slot, leaving the plan one row shorter.
      if (!instrument) continue;
      doc_id = *instrument;
    }
    emit(doc_id, entry.required);
  }
  // Extras keep their own id: an extra HAGUE_APOSTILLE under another regime
  // is added as it is.
  for (const std::string& doc_id : extra_doc_ids) emit(doc_id, false);
  return rows;
}

}  // namespace mirn::citizenship
