/*
 * Chooses the pathway template a triage result follows and gathers the flags reported with it.
 * collect_red_flags walks RED_FLAG_RULES in order and turns each rule that fires into a RedFlag.
 * triage_pathway builds the red and soft flags first, then takes either the operator's override or
 * the first ROUTE_RULES row whose conditions hold; some of those conditions read the red flags
 * just collected. admin_halt is derived last from the chosen pathway, so an override onto an
 * administrative path can still report a halt.
 */
#include "citizenship/triage.h"

#include <algorithm>

#include "citizenship/pathways.h"

namespace mirn::citizenship {
namespace {

// The views point at the rule's own texts; nothing is copied into the flag.
RedFlag flag_of(const RedFlagRule& rule) {
  return {rule.code, rule.title, rule.detail, rule.suggested_pathway, rule.halt_admin};
}

bool raised(const std::vector<RedFlag>& flags, std::string_view code) {
  return std::any_of(flags.begin(), flags.end(), [&](const RedFlag& flag) { return flag.code == code; });
}

bool suggested(const std::vector<RedFlag>& flags, PathwayId pathway) {
  return std::any_of(flags.begin(), flags.end(),
                     [&](const RedFlag& flag) { return flag.suggested_pathway == pathway; });
}

// Facts route only when exactly true, as the flags read them: a facts file
// saying "false" or "no" must not route to the very path it denies.
bool applies(const RouteRule& rule, const TriageFacts& facts, const std::vector<RedFlag>& flags) {
  // Each absent condition passes, so a rule with no conditions applies to any input.
  if (rule.fact && !facts.is(*rule.fact, true)) return false;
  if (rule.and_fact && !facts.is(*rule.and_fact, true)) return false;
  // A rule may wait on a red flag having been raised, which is why red flags must exist before
  // routing runs.
  if (!rule.raised_code.empty() && !raised(flags, rule.raised_code)) return false;
  if (rule.suggested && !suggested(flags, *rule.suggested)) return false;
  return true;
}

}  // namespace

Json RedFlag::to_json() const {
  Json out = Json::object();
  out["code"] = std::string(code);
  out["title"] = std::string(title);
  out["detail"] = std::string(detail);
  // A flag without a suggestion still has the key, with a null value.
  out["suggested_pathway"] = suggested_pathway ? Json(std::string(to_text(*suggested_pathway))) : Json(nullptr);
  out["halt_admin"] = halt_admin;
  return out;
}

std::vector<RedFlag> collect_red_flags(const TriageFacts& facts) {
  std::vector<RedFlag> flags;
  for (const RedFlagRule& rule : RED_FLAG_RULES) {
    // A rule fires when its when condition holds and its optional unless_true fact is not exactly
    // true; the output keeps rule order, and nothing merges repeated codes.
    if (!facts.is(rule.when)) continue;
    if (rule.unless_true && facts.is(*rule.unless_true, true)) continue;
    flags.push_back(flag_of(rule));
  }
  return flags;
}

Json TriageResult::to_json() const {
  Json reds = Json::array();
  for (const RedFlag& flag : red_flags) reds.push_back(flag.to_json());
  Json softs = Json::array();
  for (const SoftFlag& flag : soft_flags) softs.push_back(flag.to_json());
  Json out = Json::object();
  out["pathway"] = std::string(to_text(pathway));
  out["source"] = std::string(source);
  out["admin_halt"] = admin_halt;
  out["red_flags"] = std::move(reds);
  out["soft_flags"] = std::move(softs);
  out["disclaimer"] = std::string(TRIAGE_DISCLAIMER);
  out["facts"] = facts.to_json();
  return out;
}

TriageResult triage_pathway(const TriageFacts& facts, std::optional<PathwayId> pathway_override,
                            std::string_view auth_country, std::optional<AuthRegime> auth_regime) {
  // The pathway and the empty source are placeholders overwritten below; both flag lists are built
  // here because routing reads red_flags.
  TriageResult result{PathwayId::kJsAdminConsulate,
                      "",
                      false,
                      collect_red_flags(facts),
                      collect_soft_flags(facts, auth_country, auth_regime),
                      facts};
  if (pathway_override) {
    result.pathway = *pathway_override;
    // An override skips ROUTE_RULES entirely, but all flags are still reported.
    result.source = ROUTE_SOURCE_OVERRIDE;
  } else {
    // The first matching row wins, so ROUTE_RULES order is the priority order; in the tests a
    // minor issue outranks the maternal 1948 line this way.
    const auto rule = std::find_if(ROUTE_RULES.begin(), ROUTE_RULES.end(),
                                   [&](const RouteRule& r) { return applies(r, facts, result.red_flags); });
    // The last rule applies always.
    result.pathway = rule->pathway;
    result.source = rule->source;
  }
  const bool halting = std::any_of(result.red_flags.begin(), result.red_flags.end(),
                                   [](const RedFlag& flag) { return flag.halt_admin; });
  // A halting flag counts only on an administrative pathway: with a broken chain, an override to
  // JS_ADMIN_CONSULATE reports true but one to JS_JUDICIAL_1948 reports false.
  result.admin_halt = halting && is_admin_pathway(result.pathway);
  return result;
}

}  // namespace mirn::citizenship
