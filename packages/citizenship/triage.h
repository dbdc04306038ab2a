// Triage: which pathway template a checklist should follow, from the
// operator's optional facts, and the red flags that argue against the
// administrative routes. It never states eligibility; an operator's explicit
// pathway always wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "citizenship/facts.h"
#include "citizenship/soft_flags.h"
#include "citizenship/tables.h"
#include "common/json.h"

namespace mirn::citizenship {

struct RedFlag {
  std::string_view code;
  std::string_view title;
  std::string_view detail;
  std::optional<PathwayId> suggested_pathway;
  bool halt_admin;  // argues that the administrative routes are closed

  // {code, title, detail, suggested_pathway, halt_admin}.
  Json to_json() const;
};

// The red flags in rule order; only exact booleans fire.
std::vector<RedFlag> collect_red_flags(const TriageFacts& facts);

struct TriageResult {
  PathwayId pathway;
  std::string_view source;
  bool admin_halt;
  std::vector<RedFlag> red_flags;
  std::vector<SoftFlag> soft_flags;
  TriageFacts facts;

  // {pathway, source, admin_halt, red_flags, soft_flags, disclaimer, facts}.
  Json to_json() const;
};

// The country and the forced regime only reach the soft flags.
TriageResult triage_pathway(const TriageFacts& facts = {}, std::optional<PathwayId> pathway_override = std::nullopt,
                            std::string_view auth_country = {}, std::optional<AuthRegime> auth_regime = std::nullopt);

}  // namespace mirn::citizenship
