/*
 * Reads and upserts the facts under a person line, and turns ISO-style dates into GEDCOM
 * day-month-year text. Fact lookup is the line's own first-child search. set_or_update_fact finds
 * or appends the fact line, then passes each given field to set_sub_line, which replaces the first
 * matching sub-line's value or appends one a level below. iso_date_to_gedcom splits at hyphens,
 * needs every part to be decimal digits in any script, and maps the month part through kMonths; on
 * any mismatch it returns the trimmed input.
 */
#include "truth/gedcom_facts.h"

#include <array>
#include <vector>

#include "common/text.h"

namespace mirn::truth {
namespace {

// Indexed by month minus one, so 1 gives JAN and 12 gives DEC.
constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

void set_sub_line(GedcomLine& fact, std::string_view tag, const std::optional<std::string>& value) {
  // An absent or whitespace-only value changes nothing. Any other value is stored untrimmed, so "
  // as given " keeps its blanks.
  if (!value || text::strip(*value).empty()) return;
  if (GedcomLine* existing = fact.child(tag)) {
    existing->set_value(*value);
    return;
  }
  // The sub-line's level is one more than the fact's stored level, whatever its depth in the tree.
  fact.children.emplace_back(fact.level + 1, tag, *value);
}

// Every hyphen splits, so empty parts survive: "1908--04" gives an empty middle part and "-1908"
// an empty first part. Text with no hyphen gives one part.
std::vector<std::string_view> split_at_hyphens(std::string_view s) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t hyphen = s.find('-', start);
    parts.push_back(s.substr(start, hyphen == std::string_view::npos ? std::string_view::npos : hyphen - start));
    if (hyphen == std::string_view::npos) return parts;
    start = hyphen + 1;
  }
}

bool only_decimal_digits(std::string_view s) {
  // Rejecting the empty string is what refuses doubled, leading and trailing hyphens.
  if (s.empty()) return false;
  // Decoded to code points, so decimal digits of other scripts, such as Arabic-Indic, pass as
  // well.
  for (const char32_t c : text::decode(s)) {
    if (!text::is_decimal(c)) return false;
  }
  return true;
}

// The number in ASCII digits without leading zeros, of any length.
std::string whole_number(std::string_view digits) {
  // Converted to ASCII first, so zero stripping works for any script; all zeros gives "0".
  const std::string ascii = text::decimal_digits(digits);
  const std::size_t first = ascii.find_first_not_of('0');
  return first == std::string::npos ? "0" : ascii.substr(first);
}

std::optional<std::string_view> month_name(std::string_view digits) {
  const std::string n = whole_number(digits);
  // More than two significant digits is never a month, and this also keeps std::stoi away from
  // numbers too long for an int, such as "99999999999999999999". "003" becomes "3", which gives
  // MAR.
  if (n.size() > 2) return std::nullopt;
  const int month = std::stoi(n);
  // "00" and "0" both reach this check as 0 and are refused.
  if (month < 1 || month > 12) return std::nullopt;
  return kMonths[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::optional<std::string> get_name(const GedcomLine& indi) {
  if (const GedcomLine* name = indi.child("NAME")) return std::string(name->value());
  return std::nullopt;
}

const GedcomLine* find_fact(const GedcomLine& indi, std::string_view tag) { return indi.child(tag); }
GedcomLine* find_fact(GedcomLine& indi, std::string_view tag) { return indi.child(tag); }

GedcomLine& set_or_update_fact(GedcomLine& indi, std::string_view tag, const FactFields& fields) {
  GedcomLine* fact = indi.child(tag);
  // The fact is taken from emplace_back's return because appending may reallocate indi's children.
  if (fact == nullptr) fact = &indi.children.emplace_back(indi.level + 1, tag);
  // The order of these calls is the order of any appended sub-lines.
  set_sub_line(*fact, "DATE", fields.date);
  set_sub_line(*fact, "PLAC", fields.place);
  set_sub_line(*fact, "NOTE", fields.note);
  set_sub_line(*fact, "TYPE", fields.type_value);
  return *fact;
}

std::string iso_date_to_gedcom(std::string_view date) {
  std::string trimmed = text::strip(date);
  const std::vector<std::string_view> parts = split_at_hyphens(trimmed);
  // Four or more parts, as in "1908-03-04-05", is not a date this handles.
  if (parts.size() > 3) return trimmed;
  for (const std::string_view part : parts) {
    if (!only_decimal_digits(part)) return trimmed;
  }
  // A lone year comes back as written, leading zeros included: "0042" stays "0042".
  if (parts.size() == 1) return trimmed;
  const std::optional<std::string_view> month = month_name(parts[1]);
  if (!month) return trimmed;
  // The year keeps its own digits and script; only the day goes through whole_number. The day is
  // not range-checked, so "1908-02-31" gives "31 FEB 1908" and a day of "00" gives "0".
  const std::string month_year = std::string(*month) + " " + std::string(parts[0]);
  return parts.size() == 2 ? month_year : whole_number(parts[2]) + " " + month_year;
}

}  // namespace mirn::truth
