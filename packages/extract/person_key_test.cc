/*
 * Table tests for the person_key functions, each row an input with its expected output. One extra
 * test feeds megabyte-long inputs to check that the regex-based functions still finish and give
 * the right answer.
 */
#include "extract/person_key.h"

#include <gtest/gtest.h>

#include "common/testing/harness.h"

namespace mirn::extract {
namespace {

TEST(StripHonorific, RemovesLeadingTitlesOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Nonna Zia Maria Rossi", "Maria Rossi"},
      {"  Zio   Marco\tRossi ", "Marco Rossi"},
      {"Sig.ra Anna Rossi", "Anna Rossi"},
      {"sigra Anna", "Anna"},
      {"SIG.R. Anna", "Anna"},
      {"Mrs. Anna Rossi", "Anna Rossi"},
      {"Mr Smith", "Smith"},
      {"Ms. Jones", "Jones"},
      {"Miss Lee", "Lee"},
      {"Dr. Dr Smith", "Smith"},
      {"Signora Signore Bianchi", "Bianchi"},
      {"Zia", "Zia"},                          // alone, with no blank after it
      {"Zio ", "Zio"},                         // the trailing blank goes first
      {"Zia.Rossi", "Zia.Rossi"},              // glued to the name
      {"Marco Zio Rossi", "Marco Zio Rossi"},  // only at the start
      {"Missy Rossi", "Missy Rossi"},
      {"Mrss Rossi", "Mrss Rossi"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_honorific(c.in), c.out) << c.in;
}

std::string repeated(std::string_view unit, std::size_t size) {
  // The result may run past size by less than one unit, which does not matter to the tests.
  std::string out;
  while (out.size() < size) out += unit;
  return out;
}

TEST(PersonKey, MegabytesOfAdversarialTextFinish) {
  // About 262,144 leading titles, which strip_honorific steps over in one pass and leaves "Rossi".
  const std::string titles = repeated("zia ", 1 << 20) + "Rossi";
  const std::string ones = repeated("1", 1 << 20);
  const std::string nineteens = repeated("19", 1 << 20);
  EXPECT_EQ(strip_honorific(titles), "Rossi");
  // Runs of 1 never start a year, since "11" is not 16 to 20. The nineteens give "1919" right at
  // the start.
  EXPECT_EQ(find_birth_year(ones), std::nullopt);
  EXPECT_EQ(find_birth_year(nineteens), "1919");
  // The huge title text is used as the place as well, and the ones as the year text, which yields
  // an empty year.
  EXPECT_TRUE(parse_person_identity(titles, ones, titles));
}

TEST(FindBirthYear, FirstRunFrom1600To2099WithoutBoundaries) {
  const struct {
    std::string in;
    std::optional<std::string> year;
  } cases[] = {
      {"abt 1890", "1890"},   {"21890", "1890"},  {"12 MAY 1890", "1890"},
      {"1599 1600", "1600"},  {"2099", "2099"},   {"2100", std::nullopt},
      {"1908-03-04", "1908"}, {"", std::nullopt}, {"ABT 15", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_birth_year(c.in), c.year) << c.in;
}

TEST(ParsePersonIdentity, NormalisesNameYearAndPlace) {
  using Opt = std::optional<std::string>;
  const struct {
    std::string name;
    Opt year, place;
    std::optional<PersonIdentity> identity;
  } cases[] = {
      {"Nonna Maria Rossi", {}, {}, PersonIdentity{"rossi", "maria", "", ""}},
      {"maria  rossi", {}, {}, PersonIdentity{"rossi", "maria", "", ""}},
      {"Marco /Rossi/", "12 MAY 1890", "Bari, Italy", PersonIdentity{"rossi", "marco", "1890", "bari"}},
      {"Maria Anna /ROSSI/", "1890", " Napoli  Centro , IT",
       PersonIdentity{"rossi", "maria anna", "1890", "napoli centro"}},
      {"Straße Groß", {}, {}, PersonIdentity{"gross", "strasse", "", ""}},  // full case folding
      {"Anna Rossi", "   ", "Italia", PersonIdentity{"rossi", "anna", "", ""}},
      {"Anna Rossi", "n/a", "United States", PersonIdentity{"rossi", "anna", "", ""}},
      {"Zia", {}, {}, PersonIdentity{"zia", "", "", ""}},
      {"", {}, {}, std::nullopt},
      {" / // ", {}, {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_person_identity(c.name, c.year, c.place), c.identity) << c.name;
}

TEST(IdentitiesCollide, NamesAgreeAndNothingContradicts) {
  using Opt = std::optional<std::string>;
  struct Mention {
    std::string name;
    Opt year, place;
  };
  const struct {
    Mention a, b;
    bool collide;
  } cases[] = {
      {{"Marco /Rossi/", "12 MAY 1890"}, {"Marco Rossi", "1890"}, true},
      {{"Maria Rossi", "1890"}, {"Maria Rossi", "1891"}, false},
      {{"Maria Rossi", "1890"}, {"Maria Rossi"}, true},
      {{"Maria Rossi", {}, "Bari, Italy"}, {"Maria Rossi", {}, "Bari"}, true},
      {{"Maria Rossi", {}, "Bari"}, {"Maria Rossi", {}, "Napoli"}, false},
      {{"Maria Rossi", {}, "Italy"}, {"Maria Rossi", {}, "Bari"}, true},
      {{"Maria Rossi"}, {"Maria Anna Rossi"}, false},
      {{"Dr Smith"}, {"Smith"}, true},
      {{"Sig.ra Anna Rossi"}, {"Mrs. Anna Rossi"}, true},
      {{"Anna Rossi"}, {"Anna Bianchi"}, false},
  };
  for (const auto& c : cases) {
    const auto a = parse_person_identity(c.a.name, c.a.year, c.a.place);
    const auto b = parse_person_identity(c.b.name, c.b.year, c.b.place);
    ASSERT_TRUE(a && b) << c.a.name << " / " << c.b.name;
    EXPECT_EQ(identities_collide(*a, *b), c.collide) << c.a.name << " / " << c.b.name;
    // Every row is also checked with the two mentions swapped.
    EXPECT_EQ(identities_collide(*b, *a), c.collide) << "symmetric: " << c.a.name;
  }
}

TEST(PersonMatchKey, JoinsTheFourFieldsOrGivesEmptyText) {
  EXPECT_EQ(person_match_key("Maria Rossi", "1890", "Bari"), "rossi|maria|1890|bari");
  // The title is dropped and the missing year and place leave two empty slots at the end.
  EXPECT_EQ(person_match_key("Sig.ra Anna Rossi"), "rossi|anna||");
  EXPECT_EQ(parse_person_identity("Maria Anna Rossi")->name_half(), "rossi|maria anna");
  EXPECT_EQ(person_match_key(" // "), "");
}

}  // namespace
}  // namespace mirn::extract
