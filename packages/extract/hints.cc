/*
 * Turns free intake text into tentative person hints. gather_dates, gather_places and gather_names
 * each run their own regex passes over one shared Regex::Subject. parse_intake_text then joins the
 * first date and the first place found with up to five names to make PersonHint values. Every
 * person in one bundle gets the same place, comune suggestion and birth date; only the names
 * differ, and a person whose surname was already seen is dropped. The dates, places and years
 * found along the way also go into the bundle's raw lists, and merge_hint_bundles folds several
 * bundles into one without repeats.
 */
#include "extract/hints.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "common/regex.h"
#include "common/text.h"
#include "extract/comune.h"
#include "extract/person_key.h"

namespace mirn::extract {
namespace {

// A year of this module: 1600 to 2029.
#define MIRN_YEAR R"((?:1[6-9]\d\d|20[0-2]\d))"
// MIRN_MONTHS is a capturing group, so it takes a group number in every pattern that uses it;
// full_date_re counts on this for its groups 2 and 4.
#define MIRN_MONTHS R"((january|february|march|april|may|june|july|august|september|october|november|december))"
// A letter, then the letters of a place word; À-Ü and À-ü are code-point ranges.
#define MIRN_WORD R"([A-ZÀ-Ü][\w'À-ü\-]+)"

// gather_names stops reading at this count, so a text with six Subject lines yields names from
// only the first five.
constexpr std::size_t kMaxNames = 5;

constexpr std::string_view kMonthNames[] = {"january", "february", "march",     "april",   "may",      "june",
                                            "july",    "august",   "september", "october", "november", "december"};

// Three alternatives, each with its own groups: day month year (1 to 3), month day with an
// optional comma then year (4 to 6), and YYYY-MM-DD (7 to 9). Case is ignored, so "12 may 1890"
// matches.
const Regex& full_date_re() {
  static const Regex re(R"((\d{1,2})\s+)" MIRN_MONTHS R"(\s+()" MIRN_YEAR R"()|)" MIRN_MONTHS
                        R"(\s+(\d{1,2}),?\s+()" MIRN_YEAR R"()|()" MIRN_YEAR R"()-(\d{2})-(\d{2}))",
                        Regex::kIgnoreCase);
  return re;
}

const Regex& keyword_year_re() {
  // The lazy gap moves on to the first real year. In "Born 1590 and 2030 and 1600", 1590 and 2030
  // fall outside 1600 to 2029, so 1600 is taken.
  static const Regex re(R"(\b(?:born|birth|b\.?|nati|nato|nata)\b.{0,40}?\b()" MIRN_YEAR R"()\b)", Regex::kIgnoreCase);
  return re;
}

const Regex& labelled_year_re() {
  // Multiline makes ^ match at each line start. The separator may be ':' or '-', so "Year - 1890"
  // counts as a labelled year.
  static const Regex re(R"(^(?:birth\s*)?year\s*[:\-][ \t]*()" MIRN_YEAR R"()\b)",
                        Regex::kIgnoreCase | Regex::kMultiline);
  return re;
}

const Regex& labelled_place_re() {
  // Captures the rest of the line as it stands; clean_place later cuts and trims it.
  static const Regex re(R"(^(?:comune|place|town|localit[àa]|birth\s*place)\s*[:\-][ \t]*(.*)$)",
                        Regex::kIgnoreCase | Regex::kMultiline);
  return re;
}

const Regex& keyword_place_re() {
  // Without kMultiline, $ is the end of the whole text, and the capture may run across line
  // breaks. The capture starts after a place keyword or after "year," and stops lazily before ",
  // province/italy/usa/us". Example: "b. 1890, Napoli, Italy" gives "Napoli".
  static const Regex re(
      R"((?:(?:birth\s*place|born(?:\s+in)?|place|comune|town|localit[àa])\s*(?:[:\-]\s*)?|)" MIRN_YEAR
      R"(\s*,\s*)([A-ZÀ-Ü][\w\sÀ-ü'\-.]{1,60}?)(?:\s*,\s*(?:province|italy|usa|us\b)|$))",
      Regex::kIgnoreCase);
  return re;
}

const Regex& inline_place_re() {
  static const Regex re(R"(\b(?:in|at)\s+()" MIRN_WORD R"((?:\s+)" MIRN_WORD
                        R"()?)\s*,\s*(?:province|italy|apulia|puglia|calabria|abruzzo|sicily|roma|rome))",
                        Regex::kIgnoreCase);
  return re;
}

const Regex& triple_re() {
  // Because case is ignored, the first word may be a lowercase one. So "in Castellaneta, Taranto,
  // Italy" captures "in Castellaneta".
  static const Regex re(R"(\b()" MIRN_WORD R"((?:\s+)" MIRN_WORD R"()?)\s*,\s*(?:province\s+of\s+)?)" MIRN_WORD
                        R"(\s*,\s*(?:italy|apulia|puglia|calabria|abruzzo|sicily|lazio|rome)\b)",
                        Regex::kIgnoreCase);
  return re;
}

const Regex& subject_line_re() {
  static const Regex re(R"(^(?:subject|name|research\s+target)\s*[:\-][ \t]*(.*)$)",
                        Regex::kIgnoreCase | Regex::kMultiline);
  return re;
}

const Regex& known_as_line_re() {
  static const Regex re(R"(^known\s+as\s*[:\-][ \t]*(.*)$)", Regex::kIgnoreCase | Regex::kMultiline);
  return re;
}

const Regex& bare_label_re() {
  // Used only with fullmatch: a value that is nothing but a label word, with an optional colon,
  // counts as neither a name nor a place.
  static const Regex re(
      R"((?:subject|name|research\s+target|known\s+as|birth|place|town|comune|localit[àa]|birth\s*place|year|birth\s*year|notes?)\s*:?)",
      Regex::kIgnoreCase);
  return re;
}

const Regex& name_line_re() {
  // Case matters here. The first word must start with an uppercase letter from the class, and one
  // to six more words follow, so commas, colons and dots rule a line out.
  static const Regex re(R"([A-ZÀ-Ü][\w'À-ü\-]*(?:\s+[\w'À-ü\-]+){1,6})");
  return re;
}

const Regex& upper_start_re() {
  static const Regex re(R"(\p{Lu})");
  return re;
}

#undef MIRN_YEAR
#undef MIRN_MONTHS
#undef MIRN_WORD

// Each call site passes at most four captured digits, so std::stoll cannot overflow.
long long number_of(std::string_view digits) { return std::stoll(text::decimal_digits(digits)); }

// Pads single digits, so 5 becomes "05" and 12 stays "12".
std::string two_digits(long long n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

// full_date_re matches only the twelve names, so its groups always map to 1 to 12.
long long month_number(std::string_view name) {
  const std::string lower = text::lower(name);
  for (std::size_t i = 0; i < std::size(kMonthNames); ++i) {
    if (lower == kMonthNames[i]) return static_cast<long long>(i) + 1;
  }
  return 0;
}

// Years of this module, for membership tests in constant time.
class YearSet {
 public:
  bool insert(long long year) {
    // A year below 1600 wraps to a huge size_t, and the same bound check rejects it. For example,
    // 1890 maps to slot 290.
    const auto i = static_cast<std::size_t>(year - 1600);
    if (i >= seen_.size() || seen_[i]) return false;
    seen_[i] = true;
    return true;
  }

 private:
  // One slot per year from 1600 to 2029.
  std::vector<bool> seen_ = std::vector<bool>(430);
};

struct DatePair {
  // Null for a year found without a day and month.
  std::optional<std::string> date;
  long long year;
};

// Dates and years into bundle.raw_years; the returned list starts with the
// primary date.
std::vector<DatePair> gather_dates(const Regex::Subject& text, IntakeHintBundle& bundle) {
  std::vector<DatePair> dates;
  YearSet years;
  // Full dates are always recorded, repeats included, and each is marked seen so that keyword and
  // labelled lines skip that year.
  for (const Regex::Match& m : full_date_re().find_all(text)) {
    std::string date;
    long long year = 0;
    if (m.matched(1)) {
      year = number_of(m.group(3));
      // For example, "12 may 1890" becomes "1890-05-12".
      date =
          std::to_string(year) + "-" + two_digits(month_number(m.group(2))) + "-" + two_digits(number_of(m.group(1)));
    } else if (m.matched(4)) {
      year = number_of(m.group(6));
      date =
          std::to_string(year) + "-" + two_digits(month_number(m.group(4))) + "-" + two_digits(number_of(m.group(5)));
    } else {
      year = number_of(m.group(7));
      // Both parts are already two digits, so they are copied as written.
      date = std::string(m.group(7)) + "-" + std::string(m.group(8)) + "-" + std::string(m.group(9));
    }
    dates.push_back({date, year});
    bundle.raw_years.push_back(year);
    years.insert(year);
  }
  // Keyword years come after the full dates, and only when they are new.
  for (const Regex::Match& m : keyword_year_re().find_all(text)) {
    const long long year = number_of(m.group(1));
    if (!years.insert(year)) continue;
    bundle.raw_years.push_back(year);
    dates.push_back({std::nullopt, year});
  }
  // Labelled years go to the front, the last new one first.
  std::vector<DatePair> labelled;
  for (const Regex::Match& m : labelled_year_re().find_all(text)) {
    const long long year = number_of(m.group(1));
    if (!years.insert(year)) continue;
    bundle.raw_years.push_back(year);
    labelled.push_back({std::nullopt, year});
  }
  // Labelled years 1880 then 1885 make dates start with 1885, 1880, so 1885 becomes the birth
  // year.
  dates.insert(dates.begin(), labelled.rbegin(), labelled.rend());
  return dates;
}

bool is_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Decodes one code point and moves on by its byte size, so spaces of more than one byte are
    // also treated as blank.
    const text::Char c = text::char_at(s, i);
    if (!text::is_space(c.code_point)) return false;
    i += c.size;
  }
  return true;
}

bool is_bare_label(std::string_view value) { return bare_label_re().fullmatch(value).has_value(); }

// Blanks, commas and dots off both ends.
std::string trim_place(std::string_view s) {
  const std::u32string chars = text::decode(s);
  auto junk = [](char32_t c) { return c == U',' || c == U'.' || text::is_space(c); };
  std::size_t begin = 0, end = chars.size();
  while (begin < end && junk(chars[begin])) ++begin;
  while (end > begin && junk(chars[end - 1])) --end;
  return text::encode(std::u32string_view(chars).substr(begin, end - begin));
}

// find_first_of returns npos when there is no bracket, and substr then keeps the whole string.
std::string cut_at_bracket(std::string_view s) { return std::string(s.substr(0, s.find_first_of("(["))); }

std::optional<std::string> clean_place(std::string_view raw, bool labelled) {
  std::string place = trim_place(cut_at_bracket(raw));
  // Places shorter than three characters are dropped.
  if (text::length(place) < 3) return std::nullopt;
  const std::string lower = text::lower(place);
  // "demo" is rejected only on labelled lines.
  if (lower == "and" || lower == "for" || lower == "the" || (labelled && lower == "demo")) return std::nullopt;
  if (is_bare_label(place)) return std::nullopt;
  return place;
}

// Candidates in the order triples (the last in the text first), labelled
// lines (the last first), keyword places, inline places.
void gather_places(const Regex::Subject& text, IntakeHintBundle& bundle) {
  std::vector<std::string> candidates;
  // Triple captures are only stripped; they skip clean_place.
  for (const Regex::Match& m : triple_re().find_all(text)) candidates.push_back(text::strip(m.group(1)));
  std::reverse(candidates.begin(), candidates.end());
  const std::size_t labelled_from = candidates.size();
  for (const Regex::Match& m : labelled_place_re().find_all(text)) {
    if (auto place = clean_place(m.group(1), true)) candidates.push_back(std::move(*place));
  }
  // Reverses only the labelled part, leaving the reversed triples first.
  std::reverse(candidates.begin() + static_cast<std::ptrdiff_t>(labelled_from), candidates.end());
  for (const Regex::Match& m : keyword_place_re().find_all(text)) {
    if (auto place = clean_place(m.group(1), false)) candidates.push_back(std::move(*place));
  }
  for (const Regex::Match& m : inline_place_re().find_all(text)) {
    if (auto place = clean_place(m.group(1), false)) candidates.push_back(std::move(*place));
  }

  // Case-folded, so the first candidate in the order above wins over any later spelling.
  std::unordered_set<std::string> seen;
  for (std::string& place : candidates) {
    if (seen.insert(text::casefold(place)).second) bundle.raw_places.push_back(std::move(place));
  }
}

bool starts_with_any(std::string_view lower, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return lower.starts_with(p); });
}

std::optional<std::string> name_line(std::string_view text) {
  for (const std::string& line : text::splitlines(text)) {
    const std::string stripped = text::strip(line);
    // Needs more than eight characters, so "Short Ab" (exactly eight) is skipped.
    if (text::length(stripped) <= 8 || !upper_start_re().match(stripped)) continue;
    const std::string lower = text::lower(stripped);
    // The prefix test runs on the lowercased line, so "Birth..." and "BIRTH..." are both skipped.
    if (starts_with_any(lower, {"research", "parent", "emigration", "death", "birth", "subject", "known"})) continue;
    if (name_line_re().fullmatch(stripped)) return stripped;
  }
  return std::nullopt;
}

// Only the first kMaxNames names are ever used.
std::vector<std::string> gather_names(const Regex::Subject& text) {
  std::vector<std::string> names;
  std::unordered_set<std::string> folded;
  for (const Regex::Match& m : subject_line_re().find_all(text)) {
    // Checked before each new name. Returning here also skips every "Known as" line.
    if (names.size() == kMaxNames) return names;
    std::string value = text::strip(m.group(1));
    if (value.empty() || is_bare_label(value)) continue;
    // Subject values are not checked against each other; they are only recorded so that a matching
    // "Known as" value is skipped.
    folded.insert(text::casefold(value));
    names.push_back(std::move(value));
  }
  for (const Regex::Match& m : known_as_line_re().find_all(text)) {
    if (names.size() == kMaxNames) return names;
    std::string value = text::strip(m.group(1));
    if (value.empty() || is_bare_label(value)) continue;
    if (folded.insert(text::casefold(value)).second) names.push_back(std::move(value));
  }
  if (names.empty()) {
    if (auto line = name_line(text.text())) names.push_back(std::move(*line));
  }
  return names;
}

void apply_fixture_rules(std::span<const HintFixtureRule> rules, std::string_view text, const std::string& name,
                         std::string& given, std::string& surname) {
  // Rules apply in table order. kSurnameIs compares the current surname, so a change made by an
  // earlier rule can feed a later one.
  for (const HintFixtureRule& rule : rules) {
    if (text.find(rule.text_trigger) == std::string_view::npos) continue;
    if (rule.match == HintFixtureRule::Match::kSurnameIs) {
      const std::string lower = text::lower(surname);
      if (std::find(rule.forms.begin(), rule.forms.end(), lower) != rule.forms.end()) surname = rule.surname;
    } else {
      const std::string lower = text::lower(name);
      if (std::any_of(rule.forms.begin(), rule.forms.end(),
                      [&](std::string_view form) { return lower.find(form) != std::string::npos; })) {
        given = rule.given;
        surname = rule.surname;
      }
    }
  }
}

// The official spelling of the place's comune, else the place as typed.
std::string suggest_comune(const std::string& place) {
  // Looks up only the text before the first comma, so "Padula, SA" resolves "Padula".
  std::string head = text::strip(std::string_view(place).substr(0, place.find(',')));
  try {
    return resolve_comune(head).nome;
  } catch (const Error&) {
    return head;
  }
}

Json or_null(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

}  // namespace

Json PersonHint::to_json() const {
  // Keys come in a fixed order, and unset optional fields become JSON null.
  return Json{{"name", name},
              {"surname", surname},
              {"given", given},
              {"place", place},
              {"comune_suggestion", or_null(comune_suggestion)},
              {"birth_year", birth_year ? Json(*birth_year) : Json()},
              {"birth_date", or_null(birth_date)},
              {"source_note", source_note},
              {"confidence", confidence}};
}

PersonHint PersonHint::from_json(const Json& value) {
  PersonHint hint;
  hint.name = json::get_text(value, "name").value_or("");
  hint.surname = json::get_text(value, "surname").value_or("");
  hint.given = json::get_text(value, "given").value_or("");
  hint.place = json::get_text(value, "place").value_or("");
  hint.comune_suggestion = json::get_text(value, "comune_suggestion");
  hint.birth_year = json::get_int(value, "birth_year");
  hint.birth_date = json::get_text(value, "birth_date");
  hint.source_note = json::get_text(value, "source_note").value_or("");
  // Absent or null members take the defaults, so confidence falls back to "TENTATIVE".
  hint.confidence = json::get_text(value, "confidence").value_or("TENTATIVE");
  return hint;
}

Json IntakeHintBundle::to_json() const {
  Json people_json = Json::array();
  for (const PersonHint& person : people) people_json.push_back(person.to_json());
  return Json{{"people", people_json}, {"raw_places", raw_places}, {"raw_years", raw_years}};
}

std::span<const HintFixtureRule> hint_fixture_rules() { return {}; }

IntakeHintBundle parse_intake_text(std::string_view text, std::string_view source_note) {
  return parse_intake_text(text, source_note, hint_fixture_rules());
}

IntakeHintBundle parse_intake_text(std::string_view raw, std::string_view source_note,
                                   std::span<const HintFixtureRule> rules) {
  IntakeHintBundle bundle;
  std::string repaired;
  std::string_view text = raw;
  // The sanitized copy lives in repaired, and text views it, so repaired must stay in scope for
  // the rest of the parse.
  if (!text::is_valid_utf8(raw)) {
    repaired = text::sanitize(raw);
    text = repaired;
  }
  // Blank text returns an empty bundle, without even an "Unknown" person.
  if (is_blank(text)) return bundle;

  // Built once and shared by every regex pass below.
  const Regex::Subject subject(text);
  const std::vector<DatePair> dates = gather_dates(subject, bundle);
  gather_places(subject, bundle);
  std::vector<std::string> names = gather_names(subject);

  // The primary date is the head of gather_dates' list: labelled years last-first, then full
  // dates, then keyword years.
  const std::optional<DatePair> primary_date = dates.empty() ? std::nullopt : std::optional(dates.front());
  const std::optional<std::string> primary_place =
      bundle.raw_places.empty() ? std::nullopt : std::optional(bundle.raw_places.front());
  // The "Unknown" placeholder is added only when there is a place or a year to attach to it.
  if (names.empty() && (primary_place || primary_date)) names.push_back("Unknown");

  const std::optional<std::string> suggestion =
      primary_place ? std::optional(suggest_comune(*primary_place)) : std::nullopt;
  std::unordered_set<std::string> surnames;
  if (names.size() > kMaxNames) names.resize(kMaxNames);
  for (const std::string& raw_name : names) {
    // For example, "Rosa Gallo (née Conti) [aunt]" becomes "Rosa Gallo".
    const std::string name = text::collapse_ws(cut_at_bracket(raw_name));
    if (name.empty()) continue;
    std::vector<std::string> words = text::split_ws(name);
    // The last word is the surname. A single word serves as both parts, so "Dora" gives Dora|Dora.
    std::string surname = words.back();
    std::string given =
        words.size() == 1 ? words.front() : text::join(std::vector<std::string>(words.begin(), words.end() - 1), " ");
    apply_fixture_rules(rules, text, name, given, surname);
    // Surnames are compared case-folded and after the fixture rules, so a rule that renames a
    // surname can merge two people into one.
    if (!surnames.insert(text::casefold(surname)).second) continue;

    PersonHint hint;
    hint.name = name;
    hint.surname = surname;
    hint.given = given;
    hint.place = primary_place.value_or("");
    hint.comune_suggestion = suggestion;
    if (primary_date) {
      hint.birth_year = primary_date->year;
      hint.birth_date = primary_date->date;
    }
    hint.source_note = source_note.empty() ? "intake text" : std::string(source_note);
    bundle.people.push_back(std::move(hint));
  }
  return bundle;
}

IntakeHintBundle merge_hint_bundles(const std::vector<IntakeHintBundle>& bundles) {
  IntakeHintBundle merged;
  std::unordered_set<std::string> places;
  std::unordered_set<long long> years;
  std::vector<PersonIdentity> kept;
  for (const IntakeHintBundle& bundle : bundles) {
    // Years are compared exactly; places are compared case-folded, and the first spelling is kept.
    for (const long long year : bundle.raw_years) {
      if (years.insert(year).second) merged.raw_years.push_back(year);
    }
    for (const std::string& place : bundle.raw_places) {
      if (places.insert(text::casefold(place)).second) merged.raw_places.push_back(place);
    }
    for (const PersonHint& person : bundle.people) {
      const std::optional<std::string> year =
          person.birth_year ? std::optional(std::to_string(*person.birth_year)) : std::nullopt;
      // Falls back to the comune suggestion when the place is empty.
      const std::string& place = person.place.empty() ? person.comune_suggestion.value_or("") : person.place;
      const auto identity = parse_person_identity(person.name, year, place);
      // A person whose identity cannot be parsed is always kept.
      if (identity) {
        const bool collides = std::any_of(kept.begin(), kept.end(), [&](const PersonIdentity& other) {
          return identities_collide(*identity, other);
        });
        if (collides) continue;
        kept.push_back(*identity);
      }
      merged.people.push_back(person);
    }
  }
  return merged;
}

}  // namespace mirn::extract
