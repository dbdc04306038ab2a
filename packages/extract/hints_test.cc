/*
 * Tests parse_intake_text on a table of short notes, field by field: names, raw places, raw years,
 * and the date, place and suggestion that every person shares. Further tests cover the five-name
 * cap, hostile and very large inputs, fixture rules and a broken comune cache. The last ones check
 * bundle merging and the PersonHint JSON form.
 */
#include "extract/hints.h"

#include <gtest/gtest.h>

#include "common/testing/harness.h"
#include "extract/comune.h"

namespace mirn::extract {
namespace {

// "given|surname" of each person.
std::vector<std::string> people_of(const IntakeHintBundle& bundle) {
  std::vector<std::string> out;
  for (const PersonHint& p : bundle.people) out.push_back(p.given + "|" + p.surname);
  return out;
}

TEST(ParseIntakeText, PeoplePlacesAndYears) {
  const struct {
    std::string text;
    // "Unknown|Unknown" appears when only a place or a year is found. "Anna Maria Rossi" is
    // dropped for sharing the surname Rossi, and a text with no name, place or year gives no
    // people.
    std::vector<std::string> people;
    // Triples keep a leading lowercase word, as in "in Castellaneta", and the suggestion then
    // falls back to that text. Labelled lines come last-first, so Bari comes before Castellaneta.
    std::vector<std::string> places;
    // Full-date years repeat (1890 twice), while keyword and labelled repeats are dropped. "Year:
    // 1880 / Year: 1885 / born 1890" gives 1890, 1880, 1885 here, but birth_year 1885.
    std::vector<long long> years;
    std::optional<long long> birth_year;
    // Only a full date sets this. "1908-5-4" is not matched because month and day need two digits,
    // so "May 4, 1908" provides the date.
    std::optional<std::string> birth_date;
    // The comune data's spelling, or else the place text before its first comma.
    std::optional<std::string> suggestion;
  } cases[] = {
      {"Year: 1890", {"Unknown|Unknown"}, {}, {1890}, 1890, std::nullopt, std::nullopt},
      {"seen 12 may 1890 and again 1890-05-12",
       {"Unknown|Unknown"},
       {},
       {1890, 1890},
       1890,
       "1890-05-12",
       std::nullopt},
      {"Subject: Ada Bruno\nmarried May 4, 1908 then 1908-5-4",
       {"Ada|Bruno"},
       {},
       {1908},
       1908,
       "1908-05-04",
       std::nullopt},
      {"Subject: Ada Bruno\nYear: 1880\nYear: 1885\nborn 1890",
       {"Ada|Bruno"},
       {},
       {1890, 1880, 1885},
       1885,
       std::nullopt,
       std::nullopt},
      {"Subject: Maria Rossi\nBorn 3 March 1901.\nCastellaneta, Taranto, Italy",
       {"Maria|Rossi"},
       {"Castellaneta"},
       {1901},
       1901,
       "1901-03-03",
       "CASTELLANETA"},
      {"Subject: Maria Rossi\nBorn 3 March 1901 in Castellaneta, Taranto, Italy",
       {"Maria|Rossi"},
       {"in Castellaneta"},
       {1901},
       1901,
       "1901-03-03",
       "in Castellaneta"},
      {"Comune: Castellaneta (TA)\nPlace: demo\nTown: Bari",
       {"Unknown|Unknown"},
       {"Bari", "Castellaneta"},
       {},
       std::nullopt,
       std::nullopt,
       "BARI"},
      {"Year - 1890", {"Year -|1890"}, {}, {1890}, 1890, std::nullopt, std::nullopt},
      {"Subject: Anna Rossi\nKnown as: Anna Maria Rossi",
       {"Anna|Rossi"},
       {},
       {},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"Name: Dora\nKnown as: dora\nKnown as: Name", {"Dora|Dora"}, {}, {}, std::nullopt, std::nullopt, std::nullopt},
      {"Marco Rossi was b. 1890, Napoli, Italy", {"Unknown|Unknown"}, {"Napoli"}, {1890}, 1890, std::nullopt, "NAPOLI"},
      {"Nonno said he was born in Bari, Italy in 1890",
       {"Unknown|Unknown"},
       {"Bari"},
       {1890},
       1890,
       std::nullopt,
       "BARI"},
      {"Family from Forl\u00ec, Province of Forl\u00ec, Italy",
       {"Unknown|Unknown"},
       {"from Forl\u00ec"},
       {},
       std::nullopt,
       std::nullopt,
       "from Forl\u00ec"},
      {"Giuseppe Antonio Russo\nemigrated later",
       {"Giuseppe Antonio|Russo"},
       {},
       {},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"Research notes for my family\nLucia De Luca Marino",
       {"Lucia De Luca|Marino"},
       {},
       {},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"lowercase line here\nShort Ab\nHas, a comma in it", {}, {}, {}, std::nullopt, std::nullopt, std::nullopt},
      // Only 1600 to 2029 are years; the line rule takes any line of words as a name.
      {"Born 1590 and 2030 and 1600", {"Born 1590 and 2030 and|1600"}, {}, {1600}, 1600, std::nullopt, std::nullopt},
      {"Subject: Rosa Gallo (née Conti) [aunt]\nTown: Padula, SA",
       {"Rosa|Gallo"},
       {"Padula, SA"},
       {},
       std::nullopt,
       std::nullopt,
       "PADULA"},
  };
  for (const auto& c : cases) {
    const IntakeHintBundle bundle = parse_intake_text(c.text);
    EXPECT_EQ(people_of(bundle), c.people) << c.text;
    EXPECT_EQ(bundle.raw_places, c.places) << c.text;
    EXPECT_EQ(bundle.raw_years, c.years) << c.text;
    for (const PersonHint& person : bundle.people) {
      EXPECT_EQ(person.birth_year, c.birth_year) << c.text;
      EXPECT_EQ(person.birth_date, c.birth_date) << c.text;
      EXPECT_EQ(person.comune_suggestion, c.suggestion) << c.text;
      // Each person's place is the first raw place.
      EXPECT_EQ(person.place, c.places.empty() ? "" : c.places.front()) << c.text;
      EXPECT_EQ(person.source_note, "intake text");
      EXPECT_EQ(person.confidence, "TENTATIVE");
    }
  }
}

// Six Subject lines yield five people. The cap applies before the surname check, so Carla Bianchi,
// the sixth line, is never read, leaving only Person0|Rossi.
TEST(ParseIntakeText, AtMostFiveNamesThenOnePerSurname) {
  std::string six, rossi;
  for (const char* surname : {"Alfa", "Bravo", "Conti", "Delta", "Esposito", "Fabbri"})
    six += std::string("Subject: Anna ") + surname + "\n";
  for (int i = 0; i < 5; ++i) rossi += "Subject: Person" + std::to_string(i) + " Rossi\n";
  rossi += "Subject: Carla Bianchi\n";
  EXPECT_EQ(parse_intake_text(six).people.size(), 5u);
  EXPECT_EQ(people_of(parse_intake_text(rossi)), std::vector<std::string>{"Person0|Rossi"});
  EXPECT_EQ(parse_intake_text("Name: Zia Lucia Rossi", "notes.txt").people.at(0).source_note, "notes.txt");
}

TEST(ParseIntakeText, SurvivesHostileTexts) {
  using namespace std::string_literals;
  // Empty and blank text, NUL bytes, invalid UTF-8, CR-only line ends, huge whitespace runs around
  // a keyword, and a 300000-letter word before a triple ending. Each must parse without any person
  // having an empty name.
  const std::string hostile[] = {
      "",
      " \n\t ",
      "Subject: Ada\0Bruno\nTown: Ba\0ri"s,
      "Subject: \xff\xfe Rossi\nTown: Bari\xc3",
      "Subject: Maria Rossi\rTown: Bari\rYear: 1890",
      std::string(200000, '\n') + "born" + std::string(100000, ' ') + ":" + std::string(100000, ' '),
      std::string(300000, 'a') + ", Roma, Italy",
  };
  for (const std::string& text : hostile) {
    const IntakeHintBundle bundle = parse_intake_text(text);
    for (const PersonHint& person : bundle.people) EXPECT_FALSE(person.name.empty());
  }
  // Many dates, labelled lines and names: each kind of line costs the same
  // however many there are.
  std::string crowded;
  // 40000 blocks cycle through all 430 years. The last labelled town comes first, and the "Known
  // as" lines stop at five names with distinct surnames.
  for (int i = 0; i < 40000; ++i) {
    crowded += "12 May " + std::to_string(1600 + i % 430) + ", born 1890\nTown: Bari" + std::to_string(i) +
               "\nYear: " + std::to_string(1600 + i % 430) + "\nKnown as: Anna Rossi" + std::to_string(i) + "\n";
  }
  const IntakeHintBundle crowd = parse_intake_text(crowded);
  EXPECT_EQ(crowd.raw_places.front(), "Bari39999");
  EXPECT_EQ(crowd.people.size(), 5u);
  // A place mentioned at the end of a long text is still found.
  std::string long_text;
  while (long_text.size() < 2'000'000) long_text += "The family kept farming the same fields for years, ";
  long_text += "\nthen moved to Salerno, Campania, Italy\n";
  // The triple match keeps "to" from "moved to Salerno".
  EXPECT_EQ(parse_intake_text(long_text).raw_places, std::vector<std::string>{"to Salerno"});
}

TEST(ParseIntakeText, FixtureRulesOnlyFromTheirTable) {
  const HintFixtureRule rules[] = {
      {"Quercia", HintFixtureRule::Match::kSurnameIs, {"bella", "bello"}, "", "Quercia"},
      {"Olmo", HintFixtureRule::Match::kNameContains, {"tito"}, "Tito", "Olmo"},
  };
  EXPECT_EQ(people_of(parse_intake_text("Subject: Maria Bella\nQuercia family", "", rules)),
            std::vector<std::string>{"Maria|Quercia"});
  // The trigger is case-sensitive, so "quercia" applies no rule.
  EXPECT_EQ(people_of(parse_intake_text("Subject: Maria Bella\nquercia family", "", rules)),
            std::vector<std::string>{"Maria|Bella"});
  // The lowercased name "don tito verdi" contains "tito", so both given name and surname are
  // replaced.
  EXPECT_EQ(people_of(parse_intake_text("Subject: Don Tito Verdi\nOlmo", "", rules)),
            std::vector<std::string>{"Tito|Olmo"});
  EXPECT_TRUE(hint_fixture_rules().empty());
  EXPECT_EQ(people_of(parse_intake_text("Subject: Maria Bella\nQuercia family")),
            std::vector<std::string>{"Maria|Bella"});
}

TEST(ParseIntakeText, UnusableComuneDataLeavesTheTypedPlace) {
  testing::TempDir dir;
  testing::ScopedEnv cache(std::string(ENV_COMUNI_CACHE), dir.path().string());
  // The cache file holds invalid JSON, so the comune lookup fails and the suggestion falls back to
  // the typed text before the comma.
  dir.write(cached_json_path().filename().string(), "not json");
  const IntakeHintBundle bundle = parse_intake_text("Town: Bari, Puglia\nSubject: Ada Bruno");
  ASSERT_EQ(bundle.people.size(), 1u);
  EXPECT_EQ(bundle.people[0].comune_suggestion, "Bari");
  EXPECT_EQ(bundle.people[0].place, "Bari, Puglia");
}

TEST(MergeHintBundles, KeepsTheFirstOfCollidingPeople) {
  const auto hint = [](std::string name, std::optional<long long> year, std::string place) {
    PersonHint h;
    h.name = std::move(name);
    h.birth_year = year;
    h.place = std::move(place);
    return h;
  };
  IntakeHintBundle a, b, c;
  a.people = {hint("Marco Rossi", 1890, "Bari"), hint("", std::nullopt, "")};
  a.raw_places = {"Bari", "Napoli"};
  a.raw_years = {1890, 1901};
  b.people = {hint("Marco Rossi", std::nullopt, ""), hint("", std::nullopt, "")};
  b.raw_places = {"BARI", "Roma"};
  b.raw_years = {1901, 1850};
  // Neither of c's Marco Rossis is dropped, since each differs from a's in year or in place.
  c.people = {hint("marco  rossi", 1891, "Bari"), hint("Marco Rossi", 1890, "Napoli")};

  const IntakeHintBundle merged = merge_hint_bundles({a, b, c});
  // One of the six people is dropped, and c's two people end up at indices 3 and 4.
  ASSERT_EQ(merged.people.size(), 5u);
  EXPECT_EQ(merged.people[0].place, "Bari");
  EXPECT_EQ(merged.people[3].birth_year, 1891);
  EXPECT_EQ(merged.people[4].place, "Napoli");
  // "BARI" repeats "Bari" once case-folded, so the first spelling stays.
  EXPECT_EQ(merged.raw_places, (std::vector<std::string>{"Bari", "Napoli", "Roma"}));
  EXPECT_EQ(merged.raw_years, (std::vector<long long>{1890, 1901, 1850}));
  // The input bundles are left unchanged.
  EXPECT_EQ(a.people.size(), 2u);
}

TEST(PersonHint, JsonFormRoundTrips) {
  PersonHint hint;
  hint.name = "Maria Rossi";
  hint.surname = "Rossi";
  hint.given = "Maria";
  hint.birth_year = 1901;
  const Json json = hint.to_json();
  EXPECT_EQ(json::line(json),
            R"({"name": "Maria Rossi", "surname": "Rossi", "given": "Maria", "place": "", "comune_suggestion": null, )"
            R"("birth_year": 1901, "birth_date": null, "source_note": "", "confidence": "TENTATIVE"})");
  // Reading the JSON back and writing it again gives the same object.
  EXPECT_EQ(PersonHint::from_json(json).to_json(), json);
}

}  // namespace
}  // namespace mirn::extract
