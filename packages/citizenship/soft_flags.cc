/*
 * Evaluates the SOFT_RULES table against triage facts, an issuing-country code and an optional
 * forced regime, and raises soft flags in rule order. collect_soft_flags is the single path
 * through the rules. Each rule either runs the regime-mismatch check or fires when one of its
 * facts holds or the normalized country matches, and a firing rule pushes its flag and an optional
 * companion flag. soft_flags_to_json and evidence_doc_ids_for_facts each run the collection again
 * and then reshape the result. Flag text is copied from SOFT_FLAGS, and only the mismatch flag has
 * placeholders filled in.
 */
#include "citizenship/soft_flags.h"

#include <algorithm>
#include <utility>

#include "citizenship/fill.h"
#include "citizenship/regimes.h"

namespace mirn::citizenship {
namespace {

// The spec is copied into an owned SoftFlag, so filling placeholders in detail or ui_posture never
// changes the table.
SoftFlag flag_of(SoftFlagId id) {
  const SoftFlagSpec& spec = soft_flag_spec(id);
  return {id, std::string(spec.title), std::string(spec.detail), std::string(spec.ui_posture),
          std::vector<std::string>(spec.evidence_doc_ids.begin(), spec.evidence_doc_ids.end())};
}

// The operator forced a regime other than the listed country's default. A
// forced venue_fork is no override: the plan then follows the default.
std::optional<SoftFlag> regime_mismatch(std::string_view auth_country, std::optional<AuthRegime> forced) {
  // No forced regime, or a forced venue_fork, is not an override and raises nothing.
  if (!forced || *forced == AuthRegime::kVenueFork) return std::nullopt;
  const std::string country = normalize_country(auth_country);
  // A blank country has no default to compare against.
  if (country.empty()) return std::nullopt;
  const AuthRegime by_country = regime_for_country(country);
  // An unlisted country (default venue_fork) or a forced regime equal to the default raises
  // nothing. For example, FR with forced hague_apostille differs from FR's default eu_2016_1191
  // and raises the flag.
  if (by_country == AuthRegime::kVenueFork || by_country == *forced) return std::nullopt;
  SoftFlag flag = flag_of(SoftFlagId::kAuthRegimeMismatch);
  // Placeholders receive the normalized code, so " fr " yields "FR default eu_2016_1191 → forced
  // hague_apostille".
  const Fills values = {{"country", country}, {"default", to_text(by_country)}, {"forced", to_text(*forced)}};
  flag.detail = fill(flag.detail, values);
  flag.ui_posture = fill(flag.ui_posture, values);
  return flag;
}

bool fires(const SoftRule& rule, const TriageFacts& facts, const std::string& country) {
  // Any one of the three triggers is enough.
  if (rule.when && facts.is(*rule.when)) return true;
  if (rule.or_when && facts.is(*rule.or_when)) return true;
  // An empty or_country never matches, even when the country is also empty.
  return !rule.or_country.empty() && country == rule.or_country;
}

}  // namespace

// SOFT_FLAGS rows must be ordered by SoftFlagId value, because the id is used directly as the
// index.
const SoftFlagSpec& soft_flag_spec(SoftFlagId id) { return SOFT_FLAGS[static_cast<std::size_t>(id)]; }

std::string_view to_text(SoftFlagId id) { return soft_flag_spec(id).name; }

Json SoftFlag::to_json() const {
  Json out = Json::object();
  out["code"] = std::string(to_text(code));
  out["title"] = title;
  out["detail"] = detail;
  out["ui_posture"] = ui_posture;
  out["evidence_doc_ids"] = evidence_doc_ids;
  out["legal_advice"] = false;
  return out;
}

std::vector<SoftFlag> collect_soft_flags(const TriageFacts& facts, std::string_view auth_country,
                                         std::optional<AuthRegime> auth_regime) {
  // Normalized once here for country triggers; regime_mismatch takes the raw code and normalizes
  // it itself.
  const std::string country = normalize_country(auth_country);
  std::vector<SoftFlag> flags;
  for (const SoftRule& rule : SOFT_RULES) {
    // The mismatch rule skips fires, and its position in SOFT_RULES decides where the mismatch
    // flag appears in the output.
    if (rule.regime_mismatch) {
      if (std::optional<SoftFlag> flag = regime_mismatch(auth_country, auth_regime)) flags.push_back(*flag);
      continue;
    }
    if (!fires(rule, facts, country)) continue;
    flags.push_back(flag_of(rule.flag));
    // A companion flag follows its main flag directly; for example, SF_APPT_IMPOSSIBLE is followed
    // by SF_CASS_13818_HINT.
    if (rule.and_flag) flags.push_back(flag_of(*rule.and_flag));
  }
  return flags;
}

Json soft_flags_to_json(const TriageFacts& facts, std::string_view auth_country,
                        std::optional<AuthRegime> auth_regime) {
  Json out = Json::array();
  for (const SoftFlag& flag : collect_soft_flags(facts, auth_country, auth_regime)) out.push_back(flag.to_json());
  return out;
}

std::vector<std::string> evidence_doc_ids_for_facts(const TriageFacts& facts, std::string_view auth_country,
                                                    std::optional<AuthRegime> auth_regime) {
  std::vector<std::string> ids;
  for (const SoftFlag& flag : collect_soft_flags(facts, auth_country, auth_regime)) {
    for (const std::string& id : flag.evidence_doc_ids) {
      // A linear search keeps each id once, in order of first appearance across flags, so a later
      // flag's repeated ids are dropped.
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  }
  return ids;
}

Json court_glossary() {
  Json out = Json::array();
  // Glossary items keep table order, and each item has body before role.
  for (const CourtEntry& entry : COURT_GLOSSARY) {
    Json item = Json::object();
    item["body"] = std::string(entry.body);
    item["role"] = std::string(entry.role);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace mirn::citizenship
