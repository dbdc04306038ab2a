/*
 * Maps triage fact names to Fact ids through the TRIAGE_FACTS table and converts TriageFacts to
 * and from JSON. Name lookups and JSON conversion both rely on that table listing each fact once.
 */
#include "citizenship/facts.h"

#include "citizenship/named.h"

namespace mirn::citizenship {

// Indexes TRIAGE_FACTS by the enum value, so the table's rows must be in enum order.
std::string_view to_text(Fact fact) { return TRIAGE_FACTS[static_cast<std::size_t>(fact)].name; }

std::optional<Fact> find_fact(std::string_view name) {
  if (const FactSpec* spec = find_named(TRIAGE_FACTS, name)) return spec->id;
  return std::nullopt;
}

TriageFacts TriageFacts::from_json(const Json& value) {
  TriageFacts facts;
  if (!value.is_object()) return facts;
  for (const auto& [key, member] : value.items()) {
    // Keys that name no fact are dropped, and a value is stored without any type check.
    if (const std::optional<Fact> fact = find_fact(key)) facts.set(*fact, member);
  }
  return facts;
}

Json TriageFacts::to_json() const {
  Json out = Json::object();
  for (const FactSpec& spec : TRIAGE_FACTS) out[std::string(spec.name)] = get(spec.id);
  return out;
}

bool TriageFacts::is(Fact fact, bool value) const {
  const Json& held = get(fact);
  return held.is_boolean() && held.get<bool>() == value;
}

}  // namespace mirn::citizenship
