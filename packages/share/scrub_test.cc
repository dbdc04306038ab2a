// The privacy scrub, line by line: each case a small tree and what the
// site may show of it.
#include "share/scrub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/harness.h"

namespace mirn::share {
namespace {

// Gives the cutoff year moved by `offset` as text, so year(0) is the earliest birth year that
// counts as living and year(-1) the latest that does not. Because the cutoff is read from the
// local calendar, the cases below hold in any year.
std::string year(int offset) { return std::to_string(LIVING_BIRTH_YEAR_CUTOFF() + offset); }

// The views borrow the strings of `lines`, so the vector must outlive every use of the result; the
// tests pass vectors that live for the whole check.
std::vector<std::string_view> views(const std::vector<std::string>& lines) { return {lines.begin(), lines.end()}; }

// Only the body is compared here; mode defaults to the family mode, which hides no living person.
std::string exported(const std::string& text, std::string_view mode = "family") {
  return export_gedcom_text(text, mode).body;
}

bool holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Each case is checked twice: the masked text must match, and find_identity_numbers() must find
// nothing left in it, so a mask that still looks like a full number fails. Mixed or doubled
// separators, invisible characters, full-width and Arabic-Indic digits all form one number. A run
// of fourteen Arabic-Indic digits is not masked, because it touches further digits, while the same
// digits grouped 3-2-4 are.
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
      // The minus sign, "_", ":", "," and invisible characters between the groups.
      {"900\u221200\u22121234", "XXX-XX-1234"},
      {"900_00_1234", "XXX-XX-1234"},
      {"900:00:1234", "XXX-XX-1234"},
      {"900, 00, 1234", "XXX-XX-1234"},
      {"900\u200B00\u200B1234", "XXX-XX-1234"},
      {"9\u200D00-0\u20600-1234", "XXX-XX-1234"},
      {"900\u00A000\u30001234", "XXX-XX-1234"},
      // Full-width digits are digits; the kept four stay as written.
      {"\uFF19\uFF10\uFF10-\uFF10\uFF10-\uFF11\uFF12\uFF13\uFF14", "XXX-XX-\uFF11\uFF12\uFF13\uFF14"},
      // Glued to letters, as in "SSN987-65-4331", a number is a number.
      {"SSN987-65-4331", "SSNXXX-XX-4331"},
      {"a900001234", "aXXX-XX-1234"},
      {"900001234b", "XXX-XX-1234b"},
      {"é900001234", "éXXX-XX-1234"},
      // Touching a further digit, or ten digits: not a full number.
      {"9000012345", "9000012345"},
      {"1900-00-1234", "1900-00-1234"},
      {"900-00-12345", "900-00-12345"},
      {"\u0669\u0668\u0667\u0666\u0665\u0664\u0663\u0662\u0661\u0660\u0669\u0668\u0667\u0666",
       "\u0669\u0668\u0667\u0666\u0665\u0664\u0663\u0662\u0661\u0660\u0669\u0668\u0667\u0666"},
      {"\u0669\u0668\u0667-\u0666\u0665-\u0664\u0663\u0662\u0661", "XXX-XX-\u0664\u0663\u0662\u0661"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mask_ssn(c.in), c.out) << c.in;
    // The second check is why the output keeps "XXX-XX-": the letters break the number, so a
    // rescan of the masked text finds no full number.
    EXPECT_TRUE(find_identity_numbers(mask_ssn(c.in)).empty()) << c.in;
  }
  // These cases go through mask_identity_numbers only. They cover case-insensitive codes, codes
  // spread out by spaces or invisible characters, and codes left alone when glued to a further
  // letter or when the letter O stands where a digit belongs.
  const struct {
    std::string in;
    std::string out;
  } codici[] = {
      {"cf RSSMRA80A01H501U ok", "cf [codice fiscale redacted] ok"},
      {"cf rssmra80a01h501u", "cf [codice fiscale redacted]"},
      {"cf RSS MRA 80A01 H501U.", "cf [codice fiscale redacted]."},
      {"cf R S S M R A 8 0 A 0 1 H 5 0 1 U", "cf [codice fiscale redacted]"},
      {"cf RSS\u00A0MRA\u200B80A01H501U", "cf [codice fiscale redacted]"},
      {"cf R\u017FSMRA80A01H501U", "cf [codice fiscale redacted]"},
      // Glued to a further letter, or with a letter for a digit: no codice fiscale.
      {"XRSSMRA80A01H501U", "XRSSMRA80A01H501U"},
      {"RSSMRA8OA01H501U", "RSSMRA8OA01H501U"},
  };
  for (const auto& c : codici) EXPECT_EQ(mask_identity_numbers(c.in), c.out) << c.in;
}

// A year may sit inside a longer digit run. In "11900" the four digits "1900" fall in range, while
// in "12345" neither "1234" nor "2345" does, so the result is 0. With two years, as in a range,
// the first one found is returned.
TEST(ParseYear, AnywhereInTheLineFrom1600To2099) {
  EXPECT_EQ(parse_year("2 DATE 12 MAR 1890"), 1890);
  EXPECT_EQ(parse_year("2 DATE ABT1750X"), 1750);
  EXPECT_EQ(parse_year("2 DATE 1599"), 0);
  EXPECT_EQ(parse_year("2 DATE 2100"), 0);
  EXPECT_EQ(parse_year("12345"), 0);
  EXPECT_EQ(parse_year("11900"), 1900);
  EXPECT_EQ(parse_year("BET 1920 AND 1930"), 1920);
}

// A death line, with or without a value, makes a person dead whatever the birth year. A record
// with no usable birth year counts as living; 1550 is below parse_year's range, so it counts as no
// year. For a range the latest year decides, and an "AFT" date always counts as living. A DATE
// belongs to the birth only while no other event has started, which is why the RESI date of 1800
// leaves the person living.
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
  // The whole record is printed on failure, since a case differs from the next only in one line.
  for (const auto& c : cases) EXPECT_EQ(is_living(views(c.record)), c.living) << ::testing::PrintToString(c.record);
}

// A DNA word drops the whole line, and "Dig:" cuts the rest of it. A path is taken out of the
// middle of a line. A line left with no text after its tag is dropped, as both
// "/Users/anna/scan.jpg" and the bare "2 CONC" show. Trailing ";" and "," go, runs of spaces
// shrink to one while a tab stays, and "genotype" alone is kept where "genotype file" is not.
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

// In the expected lines, the FILE value becomes "family.ged". Each top-level note or COPR marked
// "Do not publish" becomes the same standard NOTE, and its continuations go. That holds even when
// the mark is split across "do not" and a lower-case CONC " PUBLISH". The _DNA line goes with its
// CONT and with the NOTE after it. The marked line under SUBM becomes a level-2 NOTE, and paths,
// including Windows and network-share forms with spaces, become "[path redacted]".
TEST(Header, FileLineDnaWordsAndDoNotPublish) {
  const std::vector<std::string> header = {
      "0 HEAD",
      "1 FILE /Users/anna/tree.ged",
      "1 COPR Do not publish",
      "2 CONT the owner's phone",
      "1 NOTE Do not publish the research notes",
      "2 CONT of Anna",
      "1 note research by Anna Rossi, do not",
      "2 conc  PUBLISH",
      "1 _DNA AncestryDNA export",
      "2 CONT more about the kit",
      "1 NOTE dropped with the DNA line",
      "1 SUBM @U1@",
      "2 _X Do not publish",
      "1 SOUR /opt/tools/x 900-00-1234",
      "1 _PATH C:\\Users\\Anna Rossi\\My Trees\\rossi.ged kept",
      "1 _SHARE \\\\nas\\family tree\\scans\\x.jpg",
  };
  // No `living_names` is passed, so no line is dropped here for naming someone.
  EXPECT_EQ(
      scrub_header(views(header)),
      (std::vector<std::string>{
          "0 HEAD", "1 FILE family.ged", "1 NOTE Private family share export — Access-gated only. Not for public web.",
          "1 NOTE Private family share export — Access-gated only. Not for public web.",
          "1 NOTE Private family share export — Access-gated only. Not for public web.", "1 SUBM @U1@",
          "2 NOTE Private family share export — Access-gated only. Not for public web.",
          "1 SOUR [path redacted] XXX-XX-1234", "1 _PATH [path redacted] kept", "1 _SHARE [path redacted]"}));
}

// For a living person in public mode, only the record line, one placeholder per NAME line whatever
// its case, SEX, IMMI with its DATE and the family link survive. Name parts, aliases, birth,
// residence, events, media, notes and contact lines all go. Family mode, or a person who is not
// living, keeps the record as it stands.
TEST(Person, PublicModeHidesALivingPersonAndFamilyModeKeepsThem) {
  const std::vector<std::string> person = {
      "0 @P7@ INDI",
      "1 NAME Anna /Rossi/",
      "2 GIVN Anna",
      "2 SURN Rossi",
      "2 _MARNM Bianchi",
      "2 NICK Annie",
      "1 name Anna /Bianchi/",
      "1 ALIA Nina Rossi",
      "1 _AKA Annetta",
      "2 CONC  Rossi",
      "1 _MARNM Bianchi",
      "1 nick Annie",
      "1 SEX F",
      "1 BIRT",
      "2 DATE 3 MAR " + year(10),
      "2 PLAC Padula",
      "1 BAPM",
      "2 PLAC Padula",
      "1 OCCU teacher in Padula",
      "1 RESI",
      "2 DATE 2001",
      "2 ADDR 5 Via Roma",
      "3 CONT Padula",
      "2 PHON 555 0100",
      "1 EVEN",
      "2 TYPE Anna's graduation",
      "2 DATE 2020",
      "1 OBJE",
      "2 FILE photos/anna.jpg",
      "2 TITL Anna at the beach",
      "1 NOTE Anna likes",
      "2 CONT gardening",
      "1 Email anna@example.org",
      "1 phon 555 0199",
      "1 addr Via Roma 5",
      "1 IMMI",
      "2 DATE 2005",
      "1 FAMS @F1@",
  };
  EXPECT_EQ(redact_block(views(person), "public", true),
            (std::vector<std::string>{"0 @P7@ INDI", "1 NAME Living /Relative/", "1 NAME Living /Relative/", "1 SEX F",
                                      "1 IMMI", "2 DATE 2005", "1 FAMS @F1@"}));
  const std::vector<std::string> family = redact_block(views(person), "family", true);
  EXPECT_EQ(family.size(), person.size());
  // Public mode applies its person rules only to the living: a dead person's block comes out
  // exactly as in family mode.
  EXPECT_EQ(redact_block(views(person), "public", false), family);
}

// Public mode, beyond a living person's own record: the names of the living
// and of the submitter in any other line, and the submitter's contacts. A
// dead relative keeps their own names, surname and all.
TEST(Export, PublicModeHidesTheLivingWhereverTheyAreNamed) {
  // This tree names the living Lucia in her own record, in a dead father's note, in a source page,
  // in a family note split as "Lu" + CONC "cia", in a source title spelled "Lucía" and in a shared
  // note as "LUCIA". The submitter Carla is named in the header.
  const std::string tree =
      "0 HEAD\n"
      "1 NOTE tree kept by Carla Verdi\n"
      "1 SUBM @U1@\n"
      "0 @U1@ SUBM\n"
      "1 NAME Carla /Verdi/\n"
      "1 EMAIL carla@example.org\n"
      "1 PHON 555 0101\n"
      "1 ADDR Via Po 1\n"
      "2 CONT Torino\n"
      "1 LANG Italian\n"
      "0 @I1@ INDI\n"
      "1 NAME Marco /Rossi/\n"
      "1 _MARNM Rossi\n"
      "1 DEAT\n"
      "1 NOTE father of Lucia\n"
      "1 OCCU farmer\n"
      "1 FAMS @F1@\n"
      "0 @I2@ indi\n"
      "1 name Lucia /Rossi/\n"
      "1 birt\n"
      "2 date 2001\n"
      "1 sour @S1@\n"
      "2 page Lucia's birth act\n"
      "1 FAMC @F1@\n"
      "0 @F1@ FAM\n"
      "1 HUSB @I1@\n"
      "1 CHIL @I2@\n"
      "1 NOTE the wedding of Marco\n"
      "1 NOTE Marco and his daughter Lu\n"
      "2 CONC cia\n"
      "0 @S1@ SOUR\n"
      "1 TITL Birth register of Lucía\n"
      "1 ABBR Padula births\n"
      "0 @S2@ SOUR\n"
      "1 TITL Padula deaths\n"
      "0 @N1@ NOTE LUCIA's diary\n"
      "1 CONT second page\n"
      "1 SOUR @S2@\n"
      "0 TRLR\n";
  const Export out = export_gedcom_text(tree, "public");
  // Every line naming Lucia or Carla is gone, whatever its case or accent, and so are the
  // submitter's name and contacts, while LANG stays. A shared note keeps its record line "0 @N1@
  // NOTE" without its text. Lucia's lower-case record line keeps its case, and her name becomes
  // the upper-case placeholder.
  EXPECT_EQ(out.body,
            "0 HEAD\n1 SUBM @U1@\n0 @U1@ SUBM\n1 LANG Italian\n"
            "0 @I1@ INDI\n1 NAME Marco /Rossi/\n1 _MARNM Rossi\n1 DEAT\n1 OCCU farmer\n1 FAMS @F1@\n"
            "0 @I2@ indi\n1 NAME Living /Relative/\n1 sour @S1@\n1 FAMC @F1@\n"
            "0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I2@\n1 NOTE the wedding of Marco\n"
            "0 @S1@ SOUR\n1 ABBR Padula births\n0 @S2@ SOUR\n1 TITL Padula deaths\n"
            "0 @N1@ NOTE\n1 SOUR @S2@\n0 TRLR\n");
  // Marco has a DEAT line, so only Lucia, whose birth year 2001 is at or above the cutoff while
  // this test can run, is listed.
  EXPECT_EQ(out.living, (std::vector<std::string>{"@I2@"}));
  // Family mode keeps every line of it.
  EXPECT_EQ(exported(tree), tree);
}

// Both modes: a note marked "Do not publish" goes with its continuation
// lines, wherever it stands; a shared note keeps its record line.
TEST(Export, DoNotPublishNotesGoWhereverTheyStand) {
  // The mark is found in a CONT line, which takes the NOTE above it along, and across a CONC split
  // ("DO NOT PUB" + "LISH"). It is also found under an event and in a hyphenated form. A shared
  // note record loses its text and continuations but keeps its SOUR line.
  const std::string tree =
      "0 HEAD\n"
      "0 @I1@ INDI\n"
      "1 NAME Marco /Rossi/\n"
      "1 DEAT\n"
      "1 NOTE adopted in 1920;\n"
      "2 CONT do not publish\n"
      "2 CONC  the papers\n"
      "1 RESI\n"
      "2 NOTE DO NOT PUB\n"
      "3 CONC LISH: Via Roma\n"
      "2 DATE 1910\n"
      "1 NOTE kept\n"
      "0 @F1@ FAM\n"
      "1 NOTE Do-not-publish: the divorce\n"
      "2 CONT in 1930\n"
      "1 HUSB @I1@\n"
      "0 @N1@ NOTE Do not publish\n"
      "1 CONT the will\n"
      "1 CONC of Marco\n"
      "1 SOUR @S1@\n"
      "0 TRLR\n";
  const std::string expected =
      "0 HEAD\n0 @I1@ INDI\n1 NAME Marco /Rossi/\n1 DEAT\n1 RESI\n2 DATE 1910\n1 NOTE kept\n"
      "0 @F1@ FAM\n1 HUSB @I1@\n0 @N1@ NOTE\n1 SOUR @S1@\n0 TRLR\n";
  // The note rules are the same in both modes, so one expected text serves both.
  for (const std::string mode : {"family", "public"}) EXPECT_EQ(exported(tree, mode), expected) << mode;
}

TEST(Export, ATreeTheScrubCannotReadFails) {
  // The length is given because the literal holds NUL bytes and would otherwise end at the first
  // one. The bytes are "0 HEAD" in UTF-16LE, whose first NUL sits at offset 1.
  const std::string utf16("0\0 \0H\0E\0A\0D\0\n\0", 14);
  EXPECT_EQ(mirn::testing::failure_of([&] { export_gedcom_text(utf16, "family"); }),
            "NUL byte at offset 1 (a tree in UTF-16 or UTF-32, or not text at all): save it as UTF-8 GEDCOM");
}

// A note dropped for a path or DNA words takes its deeper CONT and CONC lines along, in a person,
// a family or under a level-2 line of a source, while the next line at the note's own level stays.
// The shared note keeps its record line and its level-1 CONT.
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

// The joined text decides, so pieces that alone hold no full number are masked in place as "X".
// Separators stay as written, and a codice fiscale loses all its characters. Tags match in any
// case. A further digit, or a CONC at the same level as the note, leaves the number unmasked.
TEST(Export, NumbersSplitAcrossContinuationLines) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"1 NOTE SSN 900-00-\n2 CONC 1234", "1 NOTE SSN XXX-XX-\n2 CONC 1234"},
      {"1 NOTE SSN 900\n2 CONC 00\n2 CONC 1234", "1 NOTE SSN XXX\n2 CONC XX\n2 CONC 1234"},
      {"1 NOTE SSN 900 00\n2 CONT 1234", "1 NOTE SSN XXX XX\n2 CONT 1234"},
      {"1 NOTE cf RSSMRA80\n2 CONC A01H501U", "1 NOTE cf XXXXXXXX\n2 CONC XXXXXXXX"},
      // Glued to a letter, in lower-case tags, with invisible or other separators.
      {"1 NOTE SSN900-00-\n2 conc 1234x", "1 NOTE SSNXXX-XX-\n2 conc 1234x"},
      {"1 NOTE SSN 900\u2212\n2 CONC 00\u200B\n2 Conc 1234", "1 NOTE SSN XXX\u2212\n2 CONC XX\u200B\n2 Conc 1234"},
      {"1 NOTE cf RSS MRA\n2 CONT 80A01 H501U", "1 NOTE cf XXX XXX\n2 CONT XXXXX XXXXX"},
      // Beside a further digit, or a level that is no continuation: nothing to mask.
      {"1 NOTE SSN 900-00-\n2 CONC 12345", "1 NOTE SSN 900-00-\n2 CONC 12345"},
      {"1 NOTE SSN 900-00-\n1 CONC 1234", "1 NOTE SSN 900-00-\n1 CONC 1234"},
  };
  for (const auto& c : cases) {
    // Every case is wrapped in the same small tree, so any difference in output comes from the
    // note lines alone.
    EXPECT_EQ(exported("0 HEAD\n0 @I1@ INDI\n" + c.in + "\n1 DEAT\n0 @F1@ FAM\n0 TRLR\n"),
              "0 HEAD\n0 @I1@ INDI\n" + c.out + "\n1 DEAT\n0 @F1@ FAM\n0 TRLR\n")
        << c.in;
  }
}

// "\r\n", a bare "\r" and U+2028 each end a line. In the output every line ends with "\n",
// including the TRLR that had none. @I1@ is living by its birth year and @I3@ by having no birth
// at all, while @X9@ has DEAT. The living list follows file order.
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
  // In family mode the name stays, with its number masked, and the place keeps its text beside the
  // redacted path.
  EXPECT_EQ(exported("0 HEAD\n0 @I1@ INDI\n1 NAME Ann 078-05-1120 /Doe/\n2 PLAC /Users/x/y Padula\n0 @F1@ FAM\n"),
            "0 HEAD\n0 @I1@ INDI\n1 NAME Ann XXX-XX-1120 /Doe/\n2 PLAC [path redacted] Padula\n0 @F1@ FAM\n");
  // Bytes that are not UTF-8 are read as U+FFFD, and the numbers beside them still go.
  EXPECT_EQ(exported(std::string("0 HEAD\n1 NOTE \xff 900-00-1234\n")), "0 HEAD\n1 NOTE \xef\xbf\xbd XXX-XX-1234\n");
}

// Spaces inside "@ I7 @" are taken out when the id is written into CHIL. The stub is placed before
// TRLR. When the text ends without TRLR, as with the trailing blank lines, those lines go and a
// TRLR is added.
TEST(ChartStub, OnlyForPeopleWithoutAnyFamily) {
  EXPECT_EQ(ensure_chart_families("0 HEAD\n0 @ I7 @ INDI\n0 TRLR\n"),
            "0 HEAD\n0 @ I7 @ INDI\n0 @Fchart1@ FAM\n1 CHIL @I7@\n"
            "1 NOTE Mirn chart stub — single person so far; add relatives via Approve\n0 TRLR\n");
  EXPECT_EQ(ensure_chart_families("0 HEAD\n0 @I7@ INDI\n\n\n"),
            "0 HEAD\n0 @I7@ INDI\n0 @Fchart1@ FAM\n1 CHIL @I7@\n"
            "1 NOTE Mirn chart stub — single person so far; add relatives via Approve\n0 TRLR\n");
  // A tree that already has a family, or that has no person, comes back unchanged.
  for (const std::string text : {"0 HEAD\n0 @I7@ INDI\n0 @F1@ FAM\n0 TRLR\n", "0 HEAD\n0 TRLR\n"})
    EXPECT_EQ(ensure_chart_families(text), text);
}

TEST(Export, HostileInputNeverBreaksTheRules) {
  // A deep tree, level-less lines, a huge line and an empty text.
  std::string deep = "0 HEAD\n0 @I1@ INDI\n1 NOTE a\n";
  // Ninety-nine CONC lines, each one level deeper than the last.
  for (int level = 2; level <= 100; ++level) deep += std::to_string(level) + " CONC 9\n";
  // The "garbage" line has no level, yet its number is still masked.
  const std::string out = exported(deep + "garbage 900-00-1234\n0 TRLR\n");
  EXPECT_TRUE(holds(out, "garbage XXX-XX-1234"));
  EXPECT_FALSE(holds(out, "900-00-1234"));

  std::string huge = "0 HEAD\n1 NOTE ";
  // 2^17 repetitions of 16 bytes give a 2 MiB note line full of path and DNA words, with the
  // number at its end.
  for (int i = 0; i < 1 << 17; ++i) huge += "1-2 /Users/ DNA ";
  huge += "900-00-1234\n";
  EXPECT_TRUE(holds(exported(huge), "XXX-XX-1234"));
  // An empty text still yields a single newline, since the body always ends with one.
  EXPECT_EQ(exported(""), "\n");
}

}  // namespace
}  // namespace mirn::share
