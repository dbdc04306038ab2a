/*
 * Checks scrape_tree_people on text given directly: which lines open a person, how a NAME value
 * splits into given name and surname, which place and year a person gets, and where the person
 * limit stops the scan. Each test builds a small tree in a string and compares the returned
 * records field by field.
 */
#include <gtest/gtest.h>

#include <string>

#include "playbook/tasks.h"

namespace mirn::playbook {
namespace {

TEST(ScrapeTreePeople, ReadsNamePlaceAndYearOfEachPiece) {
  const std::string tree =
      "0 HEAD\n1 CHAR UTF-8\n"
      "0 @I1@ INDI\n1 NAME Maria Grazia /Rossi/\n1 BIRT\n2 DATE ABT 1887\n2 PLAC Napoli, Campania\n3 MAP\n"
      "0 @I2@ INDI \t\n1 NAME Marco Rossi\n1 RESI\n2 PLAC Boston\n1 BIRT\n1 DEAT\n2 DATE 18870 or 1931\n"
      "0 @F1@ FAM\n1 HUSB @I2@\n2 PLAC Nowhere\n"
      "0 @I3@ INDIVIDUAL\n"  // no person line: belongs to @I2@'s piece
      "0 TRLR\n";
  // The blank PLAC after BIRT trims to empty. An empty birth place loses to the earlier RESI
  // place, so Boston stands.
  EXPECT_EQ(scrape_tree_people("0 @I4@ INDI\n1 RESI\n2 PLAC Boston\n1 BIRT\n2 PLAC  \n")[0].place, "Boston");
  const std::vector<PlanningPerson> people = scrape_tree_people(tree);
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].xref, "@I1@");
  EXPECT_EQ(people[0].name, "Maria Grazia Rossi");
  EXPECT_EQ(people[0].given, "Maria Grazia");
  EXPECT_EQ(people[0].surname, "Rossi");
  EXPECT_EQ(people[0].place, "Napoli, Campania");
  EXPECT_EQ(people[0].birth_year, "1887");
  EXPECT_EQ(people[1].xref, "@I2@");
  EXPECT_EQ(people[1].given, "Marco");
  EXPECT_EQ(people[1].surname, "Rossi");
  // The first place after the birth line, even in the family record that
  // closes the piece; the date of the later death, where 18870 is no year.
  EXPECT_EQ(people[1].place, "Nowhere");
  EXPECT_EQ(people[1].birth_year, "1931");
  // The scrape fills birth_year only; birth_date is never set.
  EXPECT_TRUE(people[1].birth_date.empty());
}

TEST(ScrapeTreePeople, LineEndsAndNamesOfEveryShape) {
  struct Case {
    std::string tree;
    std::string name, given, surname;
  };
  // In order: a lone CR ends a line; spaces around a slashed surname are trimmed; "//" leaves the
  // display empty, so the raw value stands; a missing NAME gives Unknown; an invalid byte comes
  // out as the UTF-8 replacement character.
  const Case cases[] = {
      {"0 @I7@ INDI\r1 NAME Anna\r", "Anna", "Anna", ""},
      {"0 @I7@ INDI\r\n1 NAME  / Bianchi /\r\n", "Bianchi", "", "Bianchi"},
      {"0 @I7@ INDI\n1 NAME //\n", "//", "", ""},
      {"0 @I7@ INDI\n", "Unknown", "", ""},
      {"0 @I7@ INDI\n1 NAME Ren\xff\n", "Ren\xEF\xBF\xBD", "Ren\xEF\xBF\xBD", ""},
  };
  for (const Case& c : cases) {
    const std::vector<PlanningPerson> people = scrape_tree_people(c.tree);
    ASSERT_EQ(people.size(), 1u) << c.tree;
    EXPECT_EQ(people[0].name, c.name) << c.tree;
    EXPECT_EQ(people[0].given, c.given) << c.tree;
    EXPECT_EQ(people[0].surname, c.surname) << c.tree;
  }
}

TEST(ScrapeTreePeople, StopsAtTheLimitAndIgnoresLookalikes) {
  // None of these four opens a person: wrong letter, a leading space, no digits, and INDIX. The
  // seven real people then meet the default limit, five here.
  std::string tree = "0 @X1@ INDI\n 0 @I9@ INDI\n0 @I@ INDI\n0 @I5@ INDIX\n";
  for (int i = 1; i <= 7; ++i) tree += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME P" + std::to_string(i) + "\n";
  const std::vector<PlanningPerson> people = scrape_tree_people(tree);
  ASSERT_EQ(people.size(), 5u);
  EXPECT_EQ(people[0].xref, "@I1@");
  EXPECT_EQ(people[4].name, "P5");
  // No person lines gives an empty result; @UNKNOWN@ is added by the planner, not by the scrape.
  EXPECT_TRUE(scrape_tree_people("0 HEAD\n0 TRLR\n").empty());
}

}  // namespace
}  // namespace mirn::playbook
