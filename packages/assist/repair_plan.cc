/*
 * Turns loosely typed JSON into whole numbers and text, then uses them to pick the earliest failed
 * commitment and to condense stage failures into a repair plan. whole_number and as_text let
 * earliest_wrong and abstract_repair accept missing or mistyped members without throwing, mapping
 * them to 0 or empty text. The plan keeps only stage, hash and error for each failure, and its
 * JSON always carries the fixed REPAIR_GOAL and a true raw_dump_omitted.
 */
#include <cmath>
#include <limits>

#include "assist/predicates.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::assist {
namespace {

Json texts(const std::vector<std::string>& values) {
  Json out = Json::array();
  for (const std::string& v : values) out.push_back(v);
  return out;
}

}  // namespace

long long whole_number(const Json& value) {
  if (value.is_number_integer()) {
    // Unsigned values above the long long maximum are clamped to it instead of wrapping to a
    // negative number.
    return value.is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(
                                            value.get<std::uint64_t>(), std::numeric_limits<long long>::max()))
                                      : value.get<long long>();
  }
  if (value.is_number_float()) {
    // Truncation goes toward zero, so 2.7 reads 2 and -2.7 reads -2.
    const double d = std::trunc(value.get<double>());
    // Out of range reads as unreadable, never as undefined behaviour.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
    return static_cast<long long>(d);
  }
  // Booleans read as 1 or 0; a text that does not parse, such as "x", gives 0.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return text::parse_int(value.get_ref<const std::string&>()).value_or(0);
  return 0;
}

std::string as_text(const Json& value) { return value.is_null() ? "" : text_form(value); }

Json Commitment::to_json() const { return Json{{"step", step}, {"claim", claim}, {"evidence", evidence}, {"ok", ok}}; }

std::optional<Commitment> earliest_wrong(const Json& commitments) {
  if (!commitments.is_array()) return std::nullopt;
  std::optional<Commitment> first;
  for (const Json& c : commitments) {
    const Json& ok = json::member(c, "ok");
    if (!ok.is_boolean() || ok.get<bool>()) continue;  // only ok exactly false counts
    const long long step = whole_number(json::member(c, "step"));
    // The strict comparison keeps the earlier entry on equal steps: "4" and 4.9 both read 4, so
    // the first one stays.
    if (first && first->step <= step) continue;
    first = Commitment{step, as_text(json::member(c, "claim")), as_text(json::member(c, "evidence")), false};
  }
  return first;
}

Json RepairPlan::to_json() const {
  return Json{{"goal", REPAIR_GOAL},
              {"subgoals", texts(subgoals)},
              {"last_actions", texts(last_actions)},
              {"failed", failed},
              {"raw_dump_omitted", true}};
}

// Only the stage, the hash and the error of a failure reach the plan: raw
// transcripts and chat dumps stay out of it.
RepairPlan abstract_repair(const Json& failures) {
  RepairPlan plan;
  if (!failures.is_array()) return plan;
  for (const Json& f : failures) {
    std::string stage = as_text(json::member(f, "stage"));
    if (stage.empty()) stage = "unknown";
    // Only the first 16 characters of the hash name the item; an absent hash gives empty text, and
    // the subgoal then falls back to "item".
    const std::string short_hash = text::prefix(as_text(json::member(f, "sha256")), 16);
    std::string error = as_text(json::member(f, "error"));
    if (error.empty()) error = "failed";
    plan.subgoals.push_back("retry " + stage + " for " + (short_hash.empty() ? "item" : short_hash));
    // Trailing colons are stripped after joining, so a missing hash leaves just the stage, and a
    // stage "x:" with no hash ends as "x".
    std::string action = stage;
    action += ":";
    action += short_hash;
    while (!action.empty() && action.back() == ':') action.pop_back();
    plan.last_actions.push_back(action);
    // failed keeps the sha256 member as given, full length and null when absent, while stage and
    // error carry their fallbacks.
    plan.failed.push_back(Json{{"stage", stage}, {"sha256", json::member(f, "sha256")}, {"error", error}});
  }
  return plan;
}

}  // namespace mirn::assist
