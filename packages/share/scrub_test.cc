// The privacy scrub, line by line: each case a small tree and what the
// site may show of it.
#include "share/scrub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/harness.h"

namespace mirn::share {
namespace {

std::string year(int offset) { return std::to_string(LIVING_BIRTH_YEAR_CUTOFF() + offset); }

std::vector<std::string_view> views(const std::vector<std::string>& lines) { return {lines.begin(), lines.end()}; }

std::string exported(const std::string& text, std::string_view mode = "family") {
  return export_gedcom_text(text, mode).body;
}

bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(MaskSsn, EverySeparatorFormKeepsOnlyTheLastFour) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"SSN 900-00-1234.", "SSN XXX-XX-1234."},
      {"900 00 1234", "XXX-XX-1234"},
      {"900.00.1234", "XXX-XX-1234"},
      {"900/00/1234", "XXX-XX-1234"},
      {"900--00--1234", "XXX-XX-1234"},
      {"900001234", "XXX-XX-1234"},
      {"900\u201000\u20151234", "XXX-XX-1234"},
      {"(078 05 1120)", "(XXX-XX-1120)"},
      // Touching an ASCII letter or digit, or ten digits: not a full number.
      {"9000012345", "9000012345"},
      {"a900001234", "a900001234"},
      {"900001234b", "900001234b"},
      {"1900-00-1234", "1900-00-1234"},
      // A letter outside ASCII is no barrier.
      {"é900001234", "éXXX-XX-1234"},
      // Arabic-Indic digits: a run of fourteen leaves no full number behind.
      {"\u0669\u0668\u0667\u0666\u0665\u0664\u0663\u0662\u0661\u0660\u0669\u0668\u0667\u0666",
       "XXX-XX-XXX-XX-\u0669\u0668\u0667\u0666"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mask_ssn(c.in), c.out) << c.in;
    EXPECT_FALSE(SSN_FULL_RE().search(mask_ssn(c.in)) && c.in != c.out) << c.in;
  }
  EXPECT_EQ(mask_identity_numbers("cf RSSMRA80A01H501U ok"), "cf [codice fiscale redacted] ok");
  EXPECT_EQ(mask_identity_numbers("cf rssmra80a01h501u"), "cf [codice fiscale redacted]");
  EXPECT_EQ(mask_identity_numbers("XRSSMRA80A01H501U"), "XRSSMRA80A01H501U");
}

TEST(ParseYear, AnywhereInTheLineFrom1600To2099) {
  EXPECT_EQ(parse_year("2 DATE 12 MAR 1890"), 1890);
  EXPECT_EQ(parse_year("2 DATE ABT1750X"), 1750);
  EXPECT_EQ(parse_year("2 DATE 1599"), 0);
  EXPECT_EQ(parse_year("2 DATE 2100"), 0);
  EXPECT_EQ(parse_year("12345"), 0);
  EXPECT_EQ(parse_year("11900"), 1900);
  EXPECT_EQ(parse_year("BET 1920 AND 1930"), 1920);
}

TEST(IsLiving, BirthYearAgainstTheCutOff) {
  const struct {
    std::vector<std::string> record;
    bool living;
  } cases[] = {
      {{"0 @I1@ INDI", "1 BIRT", "2 DATE " + year(0)}, true},
      {{"0 @I1@ INDI", "1 BIRT", "2 DATE " + year(-1)}, false},
      {{"0 @I1@ INDI", "1 BIRT", "2 DATE " + year(5), "1 DEAT"}, false},
      {{"0 @I1@ INDI", "1 DEAT Y", "1 BIRT", "2 DATE " + year(5)}, false},
      {{"0 @I1@ INDI", "1 BIRT", "2 DATE 1550"}, true},
      {{"0 @I1@ INDI", "1 BIRT", "2 PLAC Napoli"}, true},
      {{"0 @I1@ INDI", "1 NAME A /B/"}, true},
      // The latest year of a range, and any "after" date.
      {{"0 @I1@ INDI", "1 BIRT", "2 DATE BET 1850 AND " + year(1)}, true},
      {{"0 @I1@ INDI", "1 BIRT", "2 DATE AFT 1800"}, true},
      // Consecutive births read as one; another event ends the search.
      {{"0 @I1@ INDI", "1 BIRT", "1 BIRT", "2 DATE 1800"}, false},
      {{"0 @I1@ INDI", "1 BIRT", "1 RESI", "2 DATE 1800"}, true},
      // Tolerant reading: blanks before the level and between the fields.
      {{"0 @I1@ INDI", "  1  BIRT", "   2   DATE 1800"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_living(views(c.record)), c.living) << ::testing::PrintToString(c.record);
}

TEST(NoteLine, DropsCutsAndCleans) {
  const struct {
    std::string in;
    std::string out;  // "" when dropped
  } cases[] = {
      {"1 NOTE AncestryDNA match list", ""},
      {"1 NOTE my dna  KIT arrived", ""},
      {"1 NOTE soft-linked via tentative hint", ""},
      {"1 NOTE Baptised in Padula  Dig: research/digs/padula", "1 NOTE Baptised in Padula"},
      {"2 CONT see the parish DIGS: folder 3", "2 CONT see the parish"},
      {"1 NOTE scan at /Users/anna/Desktop/x.jpg kept", "1 NOTE scan at kept"},
      {"1 NOTE /Users/anna/scan.jpg", ""},
      {"1 NOTE SSN 900-00-1234;,", "1 NOTE SSN XXX-XX-1234"},
      {"1 NOTE codice RSSMRA80A01H501U", "1 NOTE codice [codice fiscale redacted]"},
      {"1 NOTE genotype shows the relationship", "1 NOTE genotype shows the relationship"},
      {"1 NOTE genotype file", ""},
      {"1 NOTE microarray", ""},
      {"1 NOTE  a   b\tc ; ", "1 NOTE a b\tc"},
      {"2 CONC", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_note_line(c.in), c.out) << c.in;
}

TEST(Header, FileLineDnaWordsAndDoNotPublish) {
  const std::vector<std::string> header = {
      "0 HEAD",
      "1 FILE /Users/anna/tree.ged",
      "1 COPR Do not publish",
      "2 CONT the owner's phone",
      "1 NOTE Do not publish the research notes",
      "1 _DNA AncestryDNA export",
      "2 CONT more about the kit",
      "1 NOTE kept",
      "1 SUBM @U1@",
      "2 _X Do not publish",
      "1 SOUR /opt/tools/x 900-00-1234",
  };
  EXPECT_EQ(scrub_header(views(header)),
            (std::vector<std::string>{"0 HEAD", "1 FILE family.ged",
                                      "1 NOTE Private family share export — Access-gated only. Not for public web.",
                                      "1 NOTE Do not publish the research notes", "1 SUBM @U1@",
                                      "2 NOTE Private family share export — Access-gated only. Not for public web.",
                                      "1 SOUR [path redacted] XXX-XX-1234"}));
}

TEST(Person, PublicModeHidesALivingPersonAndFamilyModeKeepsThem) {
  const std::vector<std::string> person = {
      "0 @P7@ INDI",
      "1 NAME Anna /Rossi/",
      "2 GIVN Anna",
      "2 SURN Rossi",
      "2 _MARNM Bianchi",
      "2 NICK Annie",
      "1 NAME Anna /Bianchi/",
      "1 SEX F",
      "1 BIRT",
      "2 DATE 3 MAR " + year(10),
      "2 PLAC Padula",
      "1 BAPM",
      "2 PLAC Padula",
      "1 RESI",
      "2 DATE 2001",
      "2 ADDR 5 Via Roma",
      "3 CONT Padula",
      "2 PHON 555 0100",
      "1 NOTE Anna likes",
      "2 CONT gardening",
      "1 EMAIL anna@example.org",
      "1 FAMS @F1@",
  };
  EXPECT_EQ(redact_block(views(person), "public", true),
            (std::vector<std::string>{"0 @P7@ INDI", "1 NAME Living /Relative/", "1 NAME Living /Relative/", "1 SEX F",
                                      "1 RESI", "2 DATE 2001", "1 FAMS @F1@"}));
  const std::vector<std::string> family = redact_block(views(person), "family", true);
  EXPECT_EQ(family.size(), person.size());
  EXPECT_EQ(redact_block(views(person), "public", false), family);
}

TEST(Person, DroppedNotesTakeTheirDeeperLinesInEveryRecord) {
  const std::string tree =
      "0 HEAD\n"
      "0 @I1@ INDI\n"
      "1 NAME A /B/\n"
      "1 NOTE /Users/anna/notes.txt\n"
      "2 CONT the note's second line\n"
      "2 CONC and its end\n"
      "1 SEX M\n"
      "0 @F1@ FAM\n"
      "1 NOTE AncestryDNA cousin list\n"
      "2 CONT Maria Rossi, 4th cousin\n"
      "1 CHIL @I1@\n"
      "0 @N1@ NOTE AncestryDNA kit 12\n"
      "1 CONT shared note text\n"
      "0 @S1@ SOUR\n"
      "1 TEXT x\n"
      "2 NOTE DNA kit\n"
      "3 CONT deep\n"
      "3 CONC deeper\n"
      "2 PAGE 4\n"
      "0 TRLR\n";
  EXPECT_EQ(exported(tree),
            "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n1 SEX M\n0 @F1@ FAM\n1 CHIL @I1@\n0 @N1@ NOTE\n"
            "1 CONT shared note text\n0 @S1@ SOUR\n1 TEXT x\n2 PAGE 4\n0 TRLR\n");
}

TEST(Export, NumbersSplitAcrossContinuationLines) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"1 NOTE SSN 900-00-\n2 CONC 1234", "1 NOTE SSN XXX-XX-\n2 CONC 1234"},
      {"1 NOTE SSN 900\n2 CONC 00\n2 CONC 1234", "1 NOTE SSN XXX\n2 CONC XX\n2 CONC 1234"},
      {"1 NOTE SSN 900 00\n2 CONT 1234", "1 NOTE SSN XXX XX\n2 CONT 1234"},
      {"1 NOTE cf RSSMRA80\n2 CONC A01H501U", "1 NOTE cf XXXXXXXX\n2 CONC XXXXXXXX"},
      // Beside a letter, or a level that is no continuation: nothing to mask.
      {"1 NOTE SSN 900-00-\n2 CONC 1234x", "1 NOTE SSN 900-00-\n2 CONC 1234x"},
      {"1 NOTE SSN 900-00-\n1 CONC 1234", "1 NOTE SSN 900-00-\n1 CONC 1234"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exported("0 HEAD\n0 @I1@ INDI\n" + c.in + "\n1 DEAT\n0 @F1@ FAM\n0 TRLR\n"),
              "0 HEAD\n0 @I1@ INDI\n" + c.out + "\n1 DEAT\n0 @F1@ FAM\n0 TRLR\n")
        << c.in;
  }
}

TEST(Export, OutsideNotesLinesEndingsAndTheLivingList) {
  const Export out =
      export_gedcom_text("0 HEAD\r\n0 @I1@ INDI\r\n1 NAME Ann 078-05-1120 /Doe/\r\n1 BIRT\r\n2 DATE " + year(3) +
                             "\r\n2 PLAC /Users/x/y Padula\r0 @X9@ INDI\r\n1 DEAT\n0 @I3@ INDI\n0 @F1@ FAM\u2028"
                             "0 TRLR",
                         "public");
  EXPECT_EQ(out.body,
            "0 HEAD\n0 @I1@ INDI\n1 NAME Living /Relative/\n0 @X9@ INDI\n1 DEAT\n0 @I3@ INDI\n0 @F1@ FAM\n"
            "0 TRLR\n");
  EXPECT_EQ(out.living, (std::vector<std::string>{"@I1@", "@I3@"}));
  EXPECT_EQ(exported("0 HEAD\n0 @I1@ INDI\n1 NAME Ann 078-05-1120 /Doe/\n2 PLAC /Users/x/y Padula\n0 @F1@ FAM\n"),
            "0 HEAD\n0 @I1@ INDI\n1 NAME Ann XXX-XX-1120 /Doe/\n2 PLAC [path redacted] Padula\n0 @F1@ FAM\n");
  // Bytes that are not UTF-8 are read as U+FFFD, and the numbers beside them still go.
  EXPECT_EQ(exported(std::string("0 HEAD\n1 NOTE \xff 900-00-1234\n")), "0 HEAD\n1 NOTE \xef\xbf\xbd XXX-XX-1234\n");
}

TEST(ChartStub, OnlyForPeopleWithoutAnyFamily) {
  EXPECT_EQ(ensure_chart_families("0 HEAD\n0 @ I7 @ INDI\n0 TRLR\n"),
            "0 HEAD\n0 @ I7 @ INDI\n0 @Fchart1@ FAM\n1 CHIL @I7@\n"
            "1 NOTE Mirn chart stub — single person so far; add relatives via Approve\n0 TRLR\n");
  EXPECT_EQ(ensure_chart_families("0 HEAD\n0 @I7@ INDI\n\n\n"),
            "0 HEAD\n0 @I7@ INDI\n0 @Fchart1@ FAM\n1 CHIL @I7@\n"
            "1 NOTE Mirn chart stub — single person so far; add relatives via Approve\n0 TRLR\n");
  for (const std::string text : {"0 HEAD\n0 @I7@ INDI\n0 @F1@ FAM\n0 TRLR\n", "0 HEAD\n0 TRLR\n"})
    EXPECT_EQ(ensure_chart_families(text), text);
}

TEST(Export, HostileInputNeverBreaksTheRules) {
  // A deep tree, level-less lines, a huge line and an empty text.
  std::string deep = "0 HEAD\n0 @I1@ INDI\n1 NOTE a\n";
  for (int level = 2; level <= 100; ++level) deep += std::to_string(level) + " CONC 9\n";
  const std::string out = exported(deep + "garbage 900-00-1234\n0 TRLR\n");
  EXPECT_TRUE(holds(out, "garbage XXX-XX-1234"));
  EXPECT_FALSE(holds(out, "900-00-1234"));

  std::string huge = "0 HEAD\n1 NOTE ";
  for (int i = 0; i < 1 << 17; ++i) huge += "1-2 /Users/ DNA ";
  huge += "900-00-1234\n";
  EXPECT_TRUE(holds(exported(huge), "XXX-XX-1234"));
  EXPECT_EQ(exported(""), "\n");
}

}  // namespace
}  // namespace mirn::share
