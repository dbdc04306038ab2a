// Queries of a document, the fact upsert and ISO dates in GEDCOM form.
#include <gtest/gtest.h>

#include <optional>

#include "truth/gedcom.h"
#include "truth/gedcom_facts.h"

namespace mirn::truth {
namespace {

// Ann has two BIRT facts so upserts can be seen to touch only the first. I2 has an empty NAME and
// I3 none, covering each outcome of get_name.
constexpr std::string_view kTree =
    "0 HEAD\n"
    "0 @I1@ INDI\n1 NAME Ann /Rossi/\n1 BIRT\n2 DATE 1908\n2 SOUR @S1@\n1 BIRT\n2 DATE 1909\n"
    "0 @F1@ FAM\n1 HUSB @I2@\n1 CHIL @I1@\n1 CHIL @I3@\n"
    "0 @I2@ INDI\n1 NAME\n"
    "0 @S1@ SOUR\n"
    "0 @I3@ INDI\n"
    "0 TRLR\n";

// A record shows as its xref and any other line as its value, so record lists and lists of
// pointer-valued children compare as plain strings.
std::vector<std::string> values_of(const std::vector<const GedcomLine*>& lines) {
  std::vector<std::string> out;
  for (const GedcomLine* line : lines) out.emplace_back(line->has_xref() ? line->xref() : line->value());
  return out;
}

// The record is copied into the new document's arena; format_gedcom writes only whole documents.
GedcomDocument document_of(const GedcomLine& record) {
  GedcomDocument document;
  document.records().push_back(record);
  return document;
}

TEST(GedcomDocument, FindsRecordsAndChildren) {
  const GedcomDocument doc = parse_gedcom(kTree);
  EXPECT_EQ(doc.find_record("@S1@")->tag(), "SOUR");
  // Identifiers are compared with their at-signs, so a bare "I1" matches nothing.
  EXPECT_EQ(doc.find_record("I1"), nullptr);
  EXPECT_EQ(values_of(doc.individuals()), (std::vector<std::string>{"@I1@", "@I2@", "@I3@"}));
  EXPECT_EQ(values_of(doc.families()), (std::vector<std::string>{"@F1@"}));
  // File order, with HEAD and TRLR absent because they carry no identifier.
  EXPECT_EQ(doc.xrefs(), (std::vector<std::string>{"@I1@", "@F1@", "@I2@", "@S1@", "@I3@"}));
  EXPECT_EQ(doc.xrefs("INDI"), (std::vector<std::string>{"@I1@", "@I2@", "@I3@"}));

  const GedcomLine& family = *doc.find_record("@F1@");
  EXPECT_EQ(family.child("CHIL")->value(), "@I1@");
  EXPECT_EQ(family.child("WIFE"), nullptr);
  EXPECT_EQ(values_of(family.children_of("CHIL")), (std::vector<std::string>{"@I1@", "@I3@"}));

  EXPECT_EQ(get_name(*doc.find_record("@I1@")), "Ann /Rossi/");
  // A NAME line with no value gives an empty string, not nullopt.
  EXPECT_EQ(get_name(*doc.find_record("@I2@")), "");
  EXPECT_EQ(get_name(*doc.find_record("@I3@")), std::nullopt);
  // The first BIRT wins; its first child is the DATE 1908 line.
  EXPECT_EQ(find_fact(*doc.find_record("@I1@"), "BIRT")->children[0].value(), "1908");

  std::vector<std::string> order;
  // Nesting comes from the stored levels, and pre-order gives back the file order.
  const GedcomDocument nested = parse_gedcom("0 A\n1 B\n2 C\n1 D\n0 E");
  for (const GedcomLine* line : iter_lines(nested)) order.emplace_back(line->tag());
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST(GedcomDocument, OwnsItsLinesWhereverTheyCameFrom) {
  // A line built on its own, a copy and a move all end up in the receiving
  // document's memory, so no document depends on another or on a temporary.
  std::optional<GedcomDocument> source = parse_gedcom(kTree);
  // Copied before any line is moved out, so the copy still writes out as kTree.
  const GedcomDocument copy = *source;
  GedcomDocument target;
  {
    GedcomLine loose(0, "NOTE", "a value long enough to need memory of its own");
    loose.children.emplace_back(1, "CONT", "and a sub-line that is long enough too");
    target.records().push_back(loose);
    // Index 2 is the FAM record, moved across arenas; index 1, the INDI record, is copied in as a
    // child of the loose NOTE and keeps its stored level 0.
    target.records().push_back(std::move(source->records()[2]));
    target.records()[0].children.push_back(source->records()[1]);
  }
  // The source is emptied and then destroyed, so nothing in target may point into its arena.
  const GedcomDocument moved = std::move(*source);
  source.reset();
  const std::pmr::memory_resource* arena = target.records().get_allocator().resource();
  // Nested lines are checked too, not only the records.
  for (const GedcomLine* line : iter_lines(target)) EXPECT_EQ(line->get_allocator().resource(), arena) << line->tag();
  EXPECT_EQ(format_gedcom(target),
            "0 NOTE a value long enough to need memory of its own\n1 CONT and a sub-line that is long enough too\n"
            "0 @I1@ INDI\n1 NAME Ann /Rossi/\n1 BIRT\n2 DATE 1908\n2 SOUR @S1@\n1 BIRT\n2 DATE 1909\n"
            "0 @F1@ FAM\n1 HUSB @I2@\n1 CHIL @I1@\n1 CHIL @I3@\n");
  EXPECT_EQ(format_gedcom(copy), kTree);
  EXPECT_EQ(moved.records().size(), 7u);
}

TEST(GedcomFacts, UpsertReplacesInPlaceAndAppendsWhatIsMissing) {
  GedcomDocument doc = parse_gedcom(kTree);
  GedcomLine& ann = *doc.find_record("@I1@");
  // The blank place is skipped, the existing DATE is replaced in place, and NOTE is appended after
  // SOUR.
  const GedcomLine& birth =
      set_or_update_fact(ann, "BIRT", {.date = "4 MAR 1908", .place = "  ", .note = " as given "});
  // The first BIRT sits after NAME, at index 1.
  EXPECT_EQ(&birth, &ann.children[1]);
  EXPECT_EQ(format_gedcom(document_of(ann)),
            "0 @I1@ INDI\n1 NAME Ann /Rossi/\n1 BIRT\n2 DATE 4 MAR 1908\n2 SOUR @S1@\n2 NOTE  as given \n"
            "1 BIRT\n2 DATE 1909\n");

  // A new fact goes last, one level below the person, with its sub-lines in order.
  GedcomLine& nobody = *doc.find_record("@I3@");
  // Each fact tag is new here, so each call appends one fact line after the previous one. RESI,
  // given no fields, gets no sub-lines.
  set_or_update_fact(nobody, "DEAT", {.date = "1950", .place = "Roma", .note = "n", .type_value = "t"});
  set_or_update_fact(nobody, "NOTE", {.date = "1951"});
  set_or_update_fact(nobody, "RESI");
  EXPECT_EQ(format_gedcom(document_of(nobody)),
            "0 @I3@ INDI\n1 DEAT\n2 DATE 1950\n2 PLAC Roma\n2 NOTE n\n2 TYPE t\n1 NOTE\n2 DATE 1951\n1 RESI\n");

  // Levels follow the stored level of the person, not its depth.
  GedcomLine odd(3, "INDI");
  // The person's stored level is 3, so the fact is written at 4 and its DATE at 5.
  set_or_update_fact(odd, "BIRT", {.date = "1900"});
  EXPECT_EQ(odd.children[0].level, 4u);
  EXPECT_EQ(odd.children[0].children[0].level, 5u);
}

// The refused cases include month 13, month zero, an over-long month, a time suffix, four parts,
// an empty part and a superscript digit; a two-digit year such as "08" is kept as written.
TEST(GedcomFacts, IsoDatesInGedcomForm) {
  const struct {
    std::string iso, gedcom;
  } cases[] = {
      {" 1908-03-04 ", "4 MAR 1908"},
      {"1908-3", "MAR 1908"},
      {"1908-03", "MAR 1908"},
      {"1908-12-31", "31 DEC 1908"},
      {"1908-02-31", "31 FEB 1908"},
      {"1908-03-00", "0 MAR 1908"},
      {"1908-003-0004", "4 MAR 1908"},
      {"0042", "0042"},
      {"08-01-02", "2 JAN 08"},
      {"1908-1-000000000000000000000000000007", "7 JAN 1908"},
      {"\xd9\xa1\xd9\xa9\xd9\xa0\xd9\xa8-\xd9\xa3", "MAR \xd9\xa1\xd9\xa9\xd9\xa0\xd9\xa8"},  // Arabic-Indic digits
      {"1908-13", "1908-13"},
      {"1908-00-04", "1908-00-04"},
      {"1908-99999999999999999999", "1908-99999999999999999999"},
      {"1908-03-04T10:00", "1908-03-04T10:00"},
      {"1908-03-04-05", "1908-03-04-05"},
      {"1908--04", "1908--04"},
      {"-1908", "-1908"},
      {"ABT 1908", "ABT 1908"},
      {"1908-\xc2\xb2", "1908-\xc2\xb2"},  // a superscript is a digit but not a decimal one
      {"  ", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(iso_date_to_gedcom(c.iso), c.gedcom) << c.iso;
}

}  // namespace
}  // namespace mirn::truth
