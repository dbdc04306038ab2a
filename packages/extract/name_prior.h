// The name-frequency soft prior: how common a name is in a frequency table,
// as a score between 0 and 1 for ranking suggestions, never for merging.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.h"
#include "common/json.h"

namespace mirn::extract {

inline constexpr std::string_view NAME_PRIOR_NOTE =
    "soft prior only \u2014 never auto-merge into GEDCOM; human gate required";

// name -> gender -> year -> count, in the order of the file.
struct NameFreqTable {
  struct YearCount {
    long long year;
    long long count;
  };
  struct Gender {
    std::string key;
    std::vector<YearCount> years;
  };
  struct Name {
    std::string key;
    std::vector<Gender> genders;
  };
  std::vector<Name> names;

  // InvalidValueError "name frequency table must be a JSON object", or naming
  // the name whose genders, years or counts are not what they must be.
  static NameFreqTable from_json(const Json& value);
  Json to_json() const;
};

struct NamePrior {
  std::string name;  // as the table writes it, or the trimmed query
  std::optional<std::string> gender;
  std::optional<long long> year;
  long long raw_count = 0;
  double score = 0.0;

  // {name, gender, year, raw_count, score, note}
  Json to_json() const;
};

// The table of a file; without a path, the engine's synthetic
// extract/data/synthetic_name_freqs.json.
NameFreqTable load_name_freqs(fs::Env& env, const std::optional<std::filesystem::path>& path = std::nullopt);

// Without a table, the engine's data file's (read once per process).
NamePrior name_frequency_score(std::string_view name, std::optional<long long> year = std::nullopt,
                               const std::optional<std::string>& gender = std::nullopt,
                               const NameFreqTable* table = nullptr);

}  // namespace mirn::extract
