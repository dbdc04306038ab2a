/*
 * Builds the soft identity of a person from name, year and place texts. strip_honorific collapses
 * blanks and steps over leading titles. parse_person_identity then case-folds the name, turns
 * slashes into blanks, takes the last word as the surname and the rest as the given names, and
 * adds a year from find_birth_year and a place from normalize_place. identities_collide compares
 * two such identities. person_match_key joins the four fields with "|", leaving an empty slot for
 * a missing year or place.
 */
#include "extract/person_key.h"

#include <array>
#include <vector>

#include "common/regex.h"
#include "common/text.h"

namespace mirn::extract {
namespace {

// One title and the blank after it, matched where the previous one ended.
const Regex& leading_honorific() {
  // The blank after a title is required, so a title standing alone or glued to the next word is
  // kept. The sig forms cover "sig", "sigra", "sig.ra" and "sig.r." alike.
  static const Regex re(R"((?:nonna|nonno|zia|zio|signora|signore|sig\.?ra?\.?|mrs?\.?|ms\.?|miss|dr\.?)\s+)",
                        Regex::kIgnoreCase);
  return re;
}

bool is_country_word(std::string_view place) {
  // Only whole, already folded place texts are compared, so "it" or "us" inside a longer place
  // never matches.
  static constexpr std::array<std::string_view, 6> kCountries = {"united states", "it", "us", "usa", "italy", "italia"};
  for (const std::string_view country : kCountries) {
    if (place == country) return true;
  }
  return false;
}

std::string normalize_place(const std::optional<std::string>& place) {
  if (!place || text::strip(*place).empty()) return "";
  // Only the text before the first comma is kept: "Bari, Italy" gives "bari". A place that is only
  // a country word gives an empty place, which contradicts nothing.
  const std::string head = place->substr(0, place->find(','));
  std::string normalized = text::collapse_ws(text::casefold(text::strip(head)));
  return is_country_word(normalized) ? "" : normalized;
}

}  // namespace

std::string strip_honorific(std::string_view name) {
  // Blanks are single after collapsing, so each title ends where the next
  // word begins; stepping over them spares copying the rest for each one.
  const std::string collapsed = text::collapse_ws(name);
  const Regex::Subject subject(collapsed);
  std::size_t start = 0;
  while (const auto title = leading_honorific().match(subject, start)) start = title->end();
  return collapsed.substr(start);
}

std::optional<std::string> find_birth_year(std::string_view text) {
  static const Regex re(R"((?:1[6-9]|20)\d\d)");
  const std::string valid = text::sanitize(text);
  const auto match = re.search(valid);
  if (!match) return std::nullopt;
  return std::string(match->group());
}

std::optional<PersonIdentity> parse_person_identity(std::string_view name, const std::optional<std::string>& birth_year,
                                                    const std::optional<std::string>& place) {
  // Turning '/' into a blank byte by byte is sound in UTF-8, because that byte never occurs inside
  // a multibyte character. "Marco /Rossi/" gives the words marco and rossi.
  std::string folded = text::casefold(strip_honorific(name));
  for (char& c : folded) {
    if (c == '/') c = ' ';
  }
  std::vector<std::string> words = text::split_ws(folded);
  // A name made only of blanks and slashes has no words and so no identity.
  if (words.empty()) return std::nullopt;

  PersonIdentity identity;
  // A single word becomes the surname with empty given names, so "Zia" gives surname "zia".
  identity.surname = words.back();
  words.pop_back();
  for (const std::string& word : words) {
    if (!identity.givens.empty()) identity.givens += ' ';
    identity.givens += word;
  }
  // A year text with no year in it, such as "n/a", leaves the year empty rather than failing.
  if (birth_year && !text::strip(*birth_year).empty()) identity.year = find_birth_year(*birth_year).value_or("");
  identity.place = normalize_place(place);
  return identity;
}

bool identities_collide(const PersonIdentity& a, const PersonIdentity& b) {
  if (a.surname != b.surname || a.givens != b.givens) return false;
  // An empty year or place never contradicts, so a mention without a year may match one that has a
  // year.
  if (!a.year.empty() && !b.year.empty() && a.year != b.year) return false;
  if (!a.place.empty() && !b.place.empty() && a.place != b.place) return false;
  return true;
}

std::string person_match_key(std::string_view name, const std::optional<std::string>& birth_year,
                             const std::optional<std::string>& place) {
  const auto identity = parse_person_identity(name, birth_year, place);
  if (!identity) return "";
  // The surname is never empty here, so the key is empty only when there is no identity.
  return identity->surname + "|" + identity->givens + "|" + identity->year + "|" + identity->place;
}

}  // namespace mirn::extract
