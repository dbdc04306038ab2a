// The operator's triage facts: one JSON value per field, kept exactly as
// given. Only the exact booleans ever fire a rule.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "citizenship/tables.h"
#include "common/json.h"

namespace mirn::citizenship {

std::string_view to_text(Fact fact);
std::optional<Fact> find_fact(std::string_view name);

class TriageFacts {
 public:
  // Every field unknown.
  TriageFacts() = default;
  // The members of an object that name a field, values as given; other keys
  // are ignored. Anything but an object gives every fact unknown.
  static TriageFacts from_json(const Json& value);
  // All fields in declared order, unknown as null.
  Json to_json() const;

  const Json& get(Fact fact) const { return values_[static_cast<std::size_t>(fact)]; }
  void set(Fact fact, Json value) { values_[static_cast<std::size_t>(fact)] = std::move(value); }
  // True when the fact holds exactly this boolean (never for a text, a number
  // or null).
  bool is(Fact fact, bool value) const;
  bool is(const FactTest& test) const { return is(test.fact, test.value); }

 private:
  std::array<Json, kFactCount> values_;
};

}  // namespace mirn::citizenship
