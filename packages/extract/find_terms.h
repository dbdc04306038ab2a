// The inputs that the find ladder, card and checklist share, worked out
// once from a hint.
#pragma once

#include <optional>
#include <string>

#include "extract/hints.h"

namespace mirn::extract {

struct FindTerms {
  std::string place;  // the portal place
  std::string name;   // without honorifics
  std::string surname;
  std::string given;
  std::optional<long long> birth_year;
  std::optional<std::string> year;  // the birth year as text
  std::string query;                // for the portal's full-text search
  bool has_comune = false;          // a place that is not just the country
};

FindTerms find_terms(const PersonHint& hint);

}  // namespace mirn::extract
