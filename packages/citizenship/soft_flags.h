// Soft flags: research labels shown beside the triage (courts, circulars,
// booking channels, the paperwork of particular countries). They never state
// eligibility, never book or file anything, and may name evidence documents
// that the checklist adds to the pathway's rows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "citizenship/facts.h"
#include "citizenship/tables.h"
#include "common/json.h"

namespace mirn::citizenship {

const SoftFlagSpec& soft_flag_spec(SoftFlagId id);
std::string_view to_text(SoftFlagId id);

struct SoftFlag {
  SoftFlagId code;
  std::string title;
  std::string detail;
  std::string ui_posture;
  std::vector<std::string> evidence_doc_ids;

  // {code, title, detail, ui_posture, evidence_doc_ids, legal_advice}.
  Json to_json() const;
};

// The raised flags in rule order. `auth_country` is an issuing-country code
// ("" for none); a forced venue_fork counts as no forced regime.
std::vector<SoftFlag> collect_soft_flags(const TriageFacts& facts, std::string_view auth_country = {},
                                         std::optional<AuthRegime> auth_regime = std::nullopt);
Json soft_flags_to_json(const TriageFacts& facts, std::string_view auth_country = {},
                        std::optional<AuthRegime> auth_regime = std::nullopt);
// The evidence documents of the raised flags, each once, in order of first
// appearance.
std::vector<std::string> evidence_doc_ids_for_facts(const TriageFacts& facts, std::string_view auth_country = {},
                                                    std::optional<AuthRegime> auth_regime = std::nullopt);

// [{body, role}, ...] as the plan carries it.
Json court_glossary();

}  // namespace mirn::citizenship
