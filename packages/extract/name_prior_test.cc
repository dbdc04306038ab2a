/*
 * Tests name_frequency_score against a small fixed table, covering exact and nearest years, ties,
 * unknown genders and unknown names. It also checks that the shipped data file loads, and that
 * tables of the wrong shape fail with messages naming the entry.
 */
#include "extract/name_prior.h"

#include <gtest/gtest.h>

#include "common/testing/harness.h"

namespace mirn::extract {
namespace {

using ::mirn::testing::failure_of;

// The padded key "  Niccolò " is stored as written and still found by trimmed, casefolded queries.
const NameFreqTable& table() {
  static const NameFreqTable t = NameFreqTable::from_json(json::parse(R"({
    "Maria": {"F": {"1900": 300, "1910": 100}},
    "  Niccolò ": {"M": {"1880": 10, "1890": 30}, "F": {"1900": 5}},
    "Andrea": {"M": {"1900": 150}, "F": {"1900": 50}}
  })"));
  return t;
}

TEST(NamePrior, ScoresAgainstTheMostCommonNameInScope) {
  const struct {
    std::string name;
    std::optional<long long> year;
    std::optional<std::string> gender;
    std::string found;
    std::optional<std::string> reported_gender;
    long long raw;
    double score;
  } cases[] = {
      {"maria", std::nullopt, std::nullopt, "Maria", std::nullopt, 400, 1.0},
      {" NICCOLÒ", std::nullopt, std::nullopt, "  Niccolò ", std::nullopt, 45, 0.1125},
      {"Andrea", 1900, " boy ", "Andrea", "M", 150, 1.0},
      {"Andrea", 1900, "Girl", "Andrea", "F", 50, 0.166667},    // of Maria's 300
      {"Niccolò", 1885, "m", "  Niccolò ", "M", 10, 0.066667},  // 1880 and 1890 as near: the earlier
      {"Niccolò", 1886, "MALE", "  Niccolò ", "M", 30, 0.2},
      {"andrea", 2000, "female", "Andrea", "F", 50, 0.5},  // Maria's nearest year, 1910, has 100
      {"Maria", 1900, "X", "Maria", "X", 0, 0.0},          // no one of that gender: maximum 0
      {"  Zaira ", 1900, std::nullopt, "Zaira", std::nullopt, 0, 0.0},
  };
  // Example: " NICCOLÒ" with no year or gender sums 10+30+5=45, against Maria's 300+100=400,
  // giving 0.1125.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NamePrior p = name_frequency_score(c.name, c.year, c.gender, &table());
    EXPECT_EQ(p.name, c.found);
    EXPECT_EQ(p.gender, c.reported_gender);
    EXPECT_EQ(p.year, c.year);
    EXPECT_EQ(p.raw_count, c.raw);
    // Exact equality holds because the score is rounded to six places, like the literals in the
    // table.
    EXPECT_EQ(p.score, c.score);
  }
  // Absent gender and year are written as null, and the note is always present.
  EXPECT_EQ(json::line(name_frequency_score("Zaira", std::nullopt, std::nullopt, &table()).to_json()),
            R"({"name": "Zaira", "gender": null, "year": null, "raw_count": 0, "score": 0.0, )"
            R"("note": "soft prior only \u2014 never auto-merge into GEDCOM; human gate required"})");
}

TEST(NamePrior, TheSyntheticTableShipsWithTheEngine) {
  // No table is passed, so this reads the engine's shipped data file.
  const NamePrior p = name_frequency_score("giuseppe", 1905);
  EXPECT_EQ(p.name, "Giuseppe");
  EXPECT_GT(p.raw_count, 0);
  EXPECT_GT(p.score, 0.0);
  EXPECT_LE(p.score, 1.0);
}

TEST(NamePrior, TablesOfTheWrongShapeFailNamingTheName) {
  const struct {
    std::string json;
    std::string failure;
  } cases[] = {
      {"[]", "name frequency table must be a JSON object"},
      {R"({"Maria": 3})", "name frequency table: 'Maria' must map genders to years"},
      {R"({"Maria": {"F": []}})", "name frequency table: 'Maria' must map years to counts"},
      {R"({"Maria": {"F": {"19x0": 3}}})", "name frequency table: 'Maria': year '19x0' is not a whole number"},
      {R"({"Maria": {"F": {"1900": 2.5}}})", "name frequency table: 'Maria': count for '1900' is not a whole number"},
      {R"({"Maria": {"F": {"1900": "3"}}})", "name frequency table: 'Maria': count for '1900' is not a whole number"},
  };
  for (const auto& c : cases) {
    // failure_of yields the message of whatever the lambda throws.
    EXPECT_EQ(failure_of([&] { NameFreqTable::from_json(json::parse(c.json)); }), c.failure) << c.json;
  }
  testing::TempDir dir;
  const auto file = dir.write("freqs.json", R"({"Ada": {"F": {" 1_900 ": 7}}})");
  // The key " 1_900 " parses to 1900, and writing the table back shows it as "1900".
  const NameFreqTable loaded = load_name_freqs(fs::Env::posix(), file);
  EXPECT_EQ(loaded.to_json(), json::parse(R"({"Ada": {"F": {"1900": 7}}})"));
}

}  // namespace
}  // namespace mirn::extract
