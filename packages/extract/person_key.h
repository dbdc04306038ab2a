// Soft identity of a person mentioned in text or on the tree: a cleaned,
// case-folded name with an optional birth year and place, and the rule that
// decides when two mentions may be the same person.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirn::extract {

struct PersonIdentity {
  std::string surname;
  std::string givens;
  std::string year;
  std::string place;

  // "rossi|maria anna"
  std::string name_half() const { return surname + "|" + givens; }
  bool operator==(const PersonIdentity&) const = default;
};

// Blank runs made one blank, then leading family and courtesy titles removed
// ("Nonna Zia Maria Rossi" -> "Maria Rossi"); a title standing alone stays.
std::string strip_honorific(std::string_view name);

// The first run of four digits from 1600 to 2099 anywhere in the text, with
// no word boundaries required ("21890" -> "1890"); nullopt when none.
std::optional<std::string> find_birth_year(std::string_view text);

// nullopt when the name has no words. The year and place may be absent.
std::optional<PersonIdentity> parse_person_identity(std::string_view name,
                                                    const std::optional<std::string>& birth_year = std::nullopt,
                                                    const std::optional<std::string>& place = std::nullopt);

// Names agree in full, and neither the years nor the places contradict.
bool identities_collide(const PersonIdentity& a, const PersonIdentity& b);

// "rossi|maria|1890|bari"; empty text when there is no identity.
std::string person_match_key(std::string_view name, const std::optional<std::string>& birth_year = std::nullopt,
                             const std::optional<std::string>& place = std::nullopt);

}  // namespace mirn::extract
