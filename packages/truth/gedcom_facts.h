// Reading and upserting the facts of a person line, and ISO dates in GEDCOM form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "truth/gedcom.h"

namespace mirn::truth {

// The value of the first NAME child (empty when that line has none);
// nullopt when there is no NAME child.
std::optional<std::string> get_name(const GedcomLine& indi);

// The first child with that tag, or nullptr.
const GedcomLine* find_fact(const GedcomLine& indi, std::string_view tag);
GedcomLine* find_fact(GedcomLine& indi, std::string_view tag);

// The sub-lines an upsert may set; absent or blank ones are left alone.
struct FactFields {
  std::optional<std::string> date;        // DATE
  std::optional<std::string> place;       // PLAC
  std::optional<std::string> note;        // NOTE
  std::optional<std::string> type_value;  // TYPE
};

// Finds the first fact with the tag or appends one, then replaces the value
// of the first DATE, PLAC, NOTE and TYPE child or appends it. Never removes a
// line. The reference is valid until indi's children change.
GedcomLine& set_or_update_fact(GedcomLine& indi, std::string_view tag, const FactFields& fields = {});

// 1908 -> 1908, 1908-3 -> MAR 1908, 1908-03-04 -> 4 MAR 1908; anything
// else, an unknown month included, comes back trimmed.
std::string iso_date_to_gedcom(std::string_view date);

}  // namespace mirn::truth
