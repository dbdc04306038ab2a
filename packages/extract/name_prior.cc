/*
 * Scores how common a name is against a name, gender, year and count table. from_json builds the
 * table and rejects input of the wrong shape. name_frequency_score finds the name by a trimmed,
 * casefolded match and sums its count over the genders in scope, for one year or for all years. It
 * then divides that sum by the largest such sum among all names in the same scope. Without a table
 * it uses one loaded from the package data file on first use and kept for the process.
 */
#include "extract/name_prior.h"

#include <cstdlib>
#include <limits>

#include "common/decimal.h"
#include "common/errors.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/text.h"

namespace mirn::extract {
namespace {

// Male and female spellings fold to "M" and "F"; anything else stays trimmed and upper-cased, so
// "x" becomes "X" and matches only a gender key written exactly "X".
std::string normalize_gender(std::string_view gender) {
  std::string g = text::upper(text::strip(gender));
  if (g == "M" || g == "BOY" || g == "MALE") return "M";
  if (g == "F" || g == "GIRL" || g == "FEMALE") return "F";
  return g;
}

// Both the query and every table key pass through this, so " NICCOLÒ" finds the key "  Niccolò ".
std::string name_key(std::string_view name) { return text::casefold(text::strip(name)); }

// The count of one gender's years: all of them without a year, else that
// year's, else the nearest year's (the earlier of two as near).
long long year_count(const NameFreqTable::Gender* gender, std::optional<long long> year) {
  // A gender the name lacks, or one with no years, counts as zero.
  if (gender == nullptr || gender->years.empty()) return 0;
  if (!year) {
    long long sum = 0;
    for (const auto& y : gender->years) sum += y.count;
    return sum;
  }
  const NameFreqTable::YearCount* nearest = nullptr;
  unsigned long long best = std::numeric_limits<unsigned long long>::max();
  for (const auto& y : gender->years) {
    if (y.year == *year) return y.count;
    // Taking the distance in unsigned arithmetic keeps years far apart from overflowing a signed
    // subtraction. Example: 1880 and 1890 are both 5 from 1885, and the tie goes to 1880.
    const unsigned long long distance = y.year > *year ? static_cast<unsigned long long>(y.year) - *year
                                                       : static_cast<unsigned long long>(*year) - y.year;
    if (nearest == nullptr || distance < best || (distance == best && y.year < nearest->year)) {
      best = distance;
      nearest = &y;
    }
  }
  // years is not empty here, so the loop has set nearest.
  return nearest->count;
}

const NameFreqTable::Gender* find_gender(const NameFreqTable::Name& name, std::string_view key) {
  for (const auto& g : name.genders) {
    if (g.key == key) return &g;
  }
  return nullptr;
}

// The sum over the genders in scope: the one asked for, else all of the name's.
long long name_count(const NameFreqTable::Name& name, std::optional<long long> year,
                     const std::optional<std::string>& gender) {
  // A gender the name lacks gives a null pointer and so a count of zero.
  if (gender) return year_count(find_gender(name, *gender), year);
  long long sum = 0;
  for (const auto& g : name.genders) sum += year_count(&g, year);
  return sum;
}

const NameFreqTable& default_table() {
  static const NameFreqTable table = load_name_freqs(fs::Env::posix());
  return table;
}

}  // namespace

NameFreqTable NameFreqTable::from_json(const Json& value) {
  if (!value.is_object()) throw InvalidValueError("name frequency table must be a JSON object");
  NameFreqTable table;
  for (const auto& [name, genders] : value.items()) {
    const std::string where = "name frequency table: " + literal(name);
    if (!genders.is_object()) throw InvalidValueError(where + " must map genders to years");
    Name entry{name, {}};
    for (const auto& [gender, years] : genders.items()) {
      if (!years.is_object()) throw InvalidValueError(where + " must map years to counts");
      Gender g{gender, {}};
      for (const auto& [year, count] : years.items()) {
        // Years arrive as object keys, so as strings; parse_int decides what counts as a whole
        // number, and the tests show " 1_900 " accepted.
        const std::optional<long long> y = text::parse_int(year);
        if (!y) throw InvalidValueError(where + ": year " + literal(year) + " is not a whole number");
        // Floats and numeric strings are rejected; only JSON integers count.
        if (!count.is_number_integer()) {
          throw InvalidValueError(where + ": count for " + literal(year) + " is not a whole number");
        }
        g.years.push_back({*y, count.get<long long>()});
      }
      entry.genders.push_back(std::move(g));
    }
    table.names.push_back(std::move(entry));
  }
  return table;
}

Json NameFreqTable::to_json() const {
  Json out = Json::object();
  for (const Name& name : names) {
    Json genders = Json::object();
    for (const Gender& g : name.genders) {
      Json years = Json::object();
      // Years are written back in plain decimal, so a key read as " 1_900 " comes out as "1900";
      // two keys that parse to the same year collapse into the last one written.
      for (const YearCount& y : g.years) years[std::to_string(y.year)] = y.count;
      genders[g.key] = std::move(years);
    }
    out[name.key] = std::move(genders);
  }
  return out;
}

Json NamePrior::to_json() const {
  return Json{{"name", name},
              {"gender", gender ? Json(*gender) : Json(nullptr)},
              {"year", year ? Json(*year) : Json(nullptr)},
              {"raw_count", raw_count},
              {"score", score},
              {"note", NAME_PRIOR_NOTE}};
}

NameFreqTable load_name_freqs(fs::Env& env, const std::optional<std::filesystem::path>& path) {
  std::optional<std::filesystem::path> file = path;
  // When package_data finds no file it yields no path, which becomes NotFoundError.
  if (!file) file = paths::package_data("extract", "data/synthetic_name_freqs.json");
  if (!file) throw NotFoundError("name frequency table not found: extract/data/synthetic_name_freqs.json");
  return NameFreqTable::from_json(json::read_file(env, *file));
}

NamePrior name_frequency_score(std::string_view name, std::optional<long long> year,
                               const std::optional<std::string>& gender, const NameFreqTable* table) {
  if (table == nullptr) table = &default_table();
  NamePrior prior;
  prior.year = year;
  // The folded gender is both what the result reports and the key that selects counts.
  if (gender) prior.gender = normalize_gender(*gender);
  const std::string wanted = name_key(name);
  const NameFreqTable::Name* found = nullptr;
  for (const auto& entry : table->names) {
    // The first matching entry wins, and prior.name then reports the table's own spelling, spaces
    // included.
    if (name_key(entry.key) == wanted) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) {
    // An unknown name keeps raw_count and score at zero.
    prior.name = text::strip(name);
    return prior;
  }
  prior.name = found->key;
  prior.raw_count = name_count(*found, year, prior.gender);
  long long most = 0;
  // The maximum runs over every name in the same year and gender scope, the found name included.
  // Example: Andrea, 1900, girl has 50 against Maria's 300, giving 0.166667.
  for (const auto& entry : table->names) most = std::max(most, name_count(entry, year, prior.gender));
  // When no name has a count in scope the division is skipped and the score stays 0; min caps the
  // ratio at 1 before it is rounded to six places.
  if (most > 0) {
    prior.score = round_decimal(std::min(1.0, static_cast<double>(prior.raw_count) / static_cast<double>(most)), 6);
  }
  return prior;
}

}  // namespace mirn::extract
