// The line grammar, the level stack and the writer of the GEDCOM line model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/testing/harness.h"
#include "truth/gedcom.h"
#include "truth/gedcom_raw.h"

namespace mirn::truth {
namespace {

using mirn::testing::failure_of;

using mirn::testing::TempDir;

// Levels may have leading zeros or use decimal digits of other scripts, and any Unicode blank
// separates fields. Blanks after the tag are dropped, but trailing blanks of the value are kept. A
// CRLF end is removed, and the largest 64-bit level is accepted.
TEST(GedcomLine, Grammar) {
  const struct {
    std::string line;
    std::uint64_t level;
    std::string_view xref, tag, value;  // no identifier: empty
  } valid[] = {
      {"0 HEAD", 0, "", "HEAD", ""},
      {"00 HEAD", 0, "", "HEAD", ""},
      {"12 _MY_TAG2 x", 12, "", "_MY_TAG2", "x"},
      {"0  @I1@\tINDI", 0, "@I1@", "INDI", ""},
      {"0 @a b@ NOTE text", 0, "@a b@", "NOTE", "text"},
      {"1 NAME John  /Doe/  ", 1, "", "NAME", "John  /Doe/  "},
      {"1 BIRT ", 1, "", "BIRT", ""},
      {"1 NAME \t  spaced", 1, "", "NAME", "spaced"},
      {"1 CHIL @I2@", 1, "", "CHIL", "@I2@"},  // a pointer after the tag is the value
      {"1 NOTE a@b @c", 1, "", "NOTE", "a@b @c"},
      {"0 HEAD\r\n", 0, "", "HEAD", ""},
      {"\xd9\xa1 NAME x", 1, "", "NAME", "x"},                     // Arabic-Indic one
      {"0\xc2\xa0HEAD", 0, "", "HEAD", ""},                        // no-break space
      {"0\xe3\x80\x80@X@\xe2\x80\x83INDI", 0, "@X@", "INDI", ""},  // ideographic, em space
      {"1 NOTE a\x1f"
       "b",
       1, "", "NOTE",
       "a\x1f"
       "b"},  // U+001F is no line break
      {"18446744073709551615 X", 18446744073709551615u, "", "X", ""},
  };
  for (const auto& c : valid) {
    SCOPED_TRACE(c.line);
    // A single parsed line never has children.
    const GedcomLine line = parse_line(c.line);
    EXPECT_EQ(line.level, c.level);
    EXPECT_EQ(line.xref(), c.xref);
    EXPECT_EQ(line.tag(), c.tag);
    EXPECT_EQ(line.value(), c.value);
    EXPECT_TRUE(line.children.empty());
  }

  // Refused: a blank before the level, characters outside [A-Za-z0-9_] in the tag, a missing
  // separator or tag, an empty or unclosed identifier, a leading byte order mark and a level past
  // 64 bits. The quoted line is put in single quotes, or in double quotes when it holds one, and
  // non-ASCII format characters such as U+FEFF are escaped.
  const struct {
    std::string line, message;
  } invalid[] = {
      {"", "empty GEDCOM line"},
      {"\r\n", "empty GEDCOM line"},
      {" 1 NAME x", "invalid GEDCOM line: ' 1 NAME x'"},
      {"1 NAME:", "invalid GEDCOM line: '1 NAME:'"},
      {"1 NAM\xc3\x89 x", "invalid GEDCOM line: '1 NAM\xc3\x89 x'"},
      {"1NAME", "invalid GEDCOM line: '1NAME'"},
      {"NAME x", "invalid GEDCOM line: 'NAME x'"},
      {"1 ", "invalid GEDCOM line: '1 '"},
      {"0 @I1@", "invalid GEDCOM line: '0 @I1@'"},
      {"0 @I1@INDI", "invalid GEDCOM line: '0 @I1@INDI'"},
      {"0 @@ INDI", "invalid GEDCOM line: '0 @@ INDI'"},
      {"0 @I1 INDI", "invalid GEDCOM line: '0 @I1 INDI'"},
      {"1 it's", "invalid GEDCOM line: \"1 it's\""},
      {"\xef\xbb\xbf"
       "0 HEAD",
       "invalid GEDCOM line: '\\ufeff0 HEAD'"},
      {"18446744073709551616 X", "invalid GEDCOM line: '18446744073709551616 X'"},  // beyond 64 bits
  };
  // failure_of gives the message of the error the call throws.
  for (const auto& c : invalid) EXPECT_EQ(failure_of([&] { parse_line(c.line); }), c.message) << c.line;
}

// The boundaries are LF, CR, CRLF, VT, FF, the three separators U+001C to U+001E, NEL, and the
// line and paragraph separators. Lines that are empty or only blanks, including an ideographic
// space, are dropped, as are leading and doubled boundaries.
TEST(GedcomParse, SplitsAtEveryLineBoundaryAndDropsBlankLines) {
  for (const std::string boundary :
       {"\n", "\r", "\r\n", "\v", "\f", "\x1c", "\x1d", "\x1e", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
    SCOPED_TRACE(::testing::PrintToString(boundary));
    const std::string text = boundary + "0 HEAD" + boundary + " \t" + boundary + "1 CHAR UTF-8" + boundary +
                             "\xe3\x80\x80" + boundary + boundary + "0 TRLR";
    // The tree writer and the streaming normaliser must agree line for line.
    EXPECT_EQ(format_gedcom(parse_gedcom(text)), "0 HEAD\n1 CHAR UTF-8\n0 TRLR\n");
    EXPECT_EQ(normalize_gedcom(text), "0 HEAD\n1 CHAR UTF-8\n0 TRLR\n");
  }
  EXPECT_TRUE(parse_gedcom("").records().empty());
  // A line of only a tab and U+001F counts as blank.
  EXPECT_TRUE(parse_gedcom(" \n\r\n\t\x1f\n").records().empty());
  EXPECT_EQ(format_gedcom(GedcomDocument{}), "");
  // When no line is kept, no line end is added.
  EXPECT_EQ(normalize_gedcom(" \n"), "");
}

// Mixes CRLF, a blank line, a doubled blank and a tab before the tag, trailing blanks, and a level
// jump from 1 to 3.
TEST(GedcomParse, BuildsTheTreeFromStoredLevels) {
  const std::string text =
      "0 HEAD\r\n1 CHAR UTF-8\r\n\r\n0  @I1@\tINDI\n1 NAME Ann  \n3 DATE 1900\n2 GIVN Ann\n1 BIRT \n0 TRLR";
  const GedcomDocument doc = parse_gedcom(text);
  ASSERT_EQ(doc.records().size(), 3u);
  const GedcomLine& person = doc.records()[1];
  EXPECT_EQ(person.xref(), "@I1@");
  // DATE and GIVN hang under NAME, so the person keeps only NAME and BIRT.
  ASSERT_EQ(person.children.size(), 2u);
  const GedcomLine& name = person.children[0];
  EXPECT_EQ(name.value(), "Ann  ");
  // A level-3 line under a level-1 line is its child and keeps its level;
  // the level-2 line after it closes it and becomes its sibling.
  ASSERT_EQ(name.children.size(), 2u);
  EXPECT_EQ(name.children[0].level, 3u);
  EXPECT_EQ(name.children[1].tag(), "GIVN");
  const std::string written =
      "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann  \n3 DATE 1900\n2 GIVN Ann\n1 BIRT\n0 TRLR\n";
  // Level 3 is written as stored, "BIRT " loses its trailing blank and "Ann  " keeps its own.
  EXPECT_EQ(format_gedcom(doc), written);
  EXPECT_EQ(normalize_gedcom(text), written);
}

// "01" is level 1, so a first record with it has no parent. A form feed or NEL inside a value ends
// the line and leaves a levelless tail. A bad line later in the text is reported before an earlier
// missing parent.
TEST(GedcomParse, Failures) {
  const struct {
    std::string text, message;
  } cases[] = {
      {"\n  \n1 NAME Ann\n0 TRLR", "GEDCOM line level 1 without parent: NAME"},
      {"01 NAME Ann", "GEDCOM line level 1 without parent: NAME"},
      {"0 HEAD\n  1 CHAR UTF-8", "invalid GEDCOM line: '  1 CHAR UTF-8'"},
      // A form feed ends the line; the rest must be a line of its own.
      {"0 HEAD\n1 NOTE first\fsecond part", "invalid GEDCOM line: 'second part'"},
      // The grammar of every line is checked before a missing parent is reported.
      {"1 NAME Ann\n0 @bad", "invalid GEDCOM line: '0 @bad'"},
      {"0 HEAD\n1 NOTE x\xc2\x85"
       "tail",
       "invalid GEDCOM line: 'tail'"},
  };
  // Each reader must fail the same way and with the same message.
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { parse_gedcom(c.text); }), c.message) << c.text;
    EXPECT_EQ(failure_of([&] { normalize_gedcom(c.text); }), c.message) << c.text;
    EXPECT_EQ(failure_of([&] { parse_gedcom_head(c.text, "INDI", 1); }), c.message) << c.text;
  }

  // After the form feed, "2 CONT second" is a valid line of its own and becomes a child of NOTE.
  EXPECT_EQ(format_gedcom(parse_gedcom("0 HEAD\n1 NOTE first\f2 CONT second")),
            "0 HEAD\n1 NOTE first\n2 CONT second\n");
}

// I2 holds a level jump and nested lines, so the kept records must be built exactly as
// parse_gedcom builds them.
TEST(GedcomParse, TheHeadKeepsTheFirstRecordsOfATagWhole) {
  const std::string text =
      "0 HEAD\n0 @I1@ INDI\n1 NAME A\n2 GIVN A\n1 BIRT\n2 DATE 1900\n0 @F1@ FAM\n1 HUSB @I1@\n"
      "0 @I2@ INDI\n3 NAME B\n1 SEX F\n2 NOTE x\n0 @I3@ INDI\n1 NAME C\n0 TRLR\n";
  // Two of the three INDI records are kept, but all three are counted.
  const RecordsHead head = parse_gedcom_head(text, "INDI", 2);
  EXPECT_EQ(head.total, 3u);
  GedcomDocument expected = parse_gedcom(text);
  auto& records = expected.records();
  // The expected head is every INDI record in file order, minus the last.
  records.erase(std::remove_if(records.begin(), records.end(), [](const GedcomLine& r) { return r.tag() != "INDI"; }),
                records.end());
  records.pop_back();
  EXPECT_EQ(format_gedcom(head.document), format_gedcom(expected));
  // The tree shapes must match as well, not only the written text.
  EXPECT_TRUE(head.document == expected);
  // Keeping none still counts every record of the tag.
  EXPECT_EQ(parse_gedcom_head(text, "INDI", 0).total, 3u);
  EXPECT_TRUE(parse_gedcom_head(text, "INDI", 0).document.records().empty());
}

// The byte order mark is valid UTF-8, so it passes reading and fails the line grammar. The ANSEL
// byte 0xe2 sits at offset 17, after the 7 bytes of "0 HEAD\n" and the 10 of "1 NAME Jos". The
// UTF-16 mark fails at offset 0.
TEST(GedcomLoad, RefusesWhatIsNotUtf8) {
  const TempDir dir;
  EXPECT_EQ(failure_of([&] {
              load_gedcom(fs::Env::posix(), dir.write("bom.ged",
                                                      "\xef\xbb\xbf"
                                                      "0 HEAD\n0 TRLR\n"));
            }),
            "invalid GEDCOM line: '\\ufeff0 HEAD'");
  const auto ansel = dir.write("ansel.ged",
                               "0 HEAD\n1 NAME Jos\xe2"
                               "e\n");
  EXPECT_EQ(failure_of([&] { load_gedcom(fs::Env::posix(), ansel); }),
            "GEDCOM file is not UTF-8: " + ansel.string() + " (invalid byte 0xe2 at offset 17)");
  // The explicit length keeps the embedded NUL bytes.
  const auto utf16 = dir.write("utf16.ged", std::string("\xff\xfe"
                                                        "0\0 \0H\0",
                                                        8));
  EXPECT_EQ(failure_of([&] { load_gedcom(fs::Env::posix(), utf16); }),
            "GEDCOM file is not UTF-8: " + utf16.string() + " (invalid byte 0xff at offset 0)");
  EXPECT_THROW(load_gedcom(fs::Env::posix(), dir.path() / "missing.ged"), IoError);
}

// Exactly one blank separates fields, an empty value adds nothing, and format_line writes no
// children.
TEST(GedcomFormat, WritesOneBlankBetweenFields) {
  GedcomLine line(2, "DATE", "4 MAR 1908");
  EXPECT_EQ(format_line(line), "2 DATE 4 MAR 1908");
  line.set_xref("@D1@");
  line.set_value("");
  line.children.emplace_back(3, "X", "ignored");
  EXPECT_EQ(format_line(line), "2 @D1@ DATE");
}

// Each bad line holds a line break in its value or identifier, or a tag outside the tag
// characters. The messages escape control and separator characters.
TEST(GedcomRawWriter, RefusesLinesThatWouldNotReadBackAsThemselves) {
  const TempDir dir;
  const auto path = dir.write("tree.ged", "0 HEAD\n0 TRLR\n");
  const struct {
    GedcomLine line;
    std::string message;
  } cases[] = {
      {GedcomLine(1, "NOTE", "a\n0 @X@ INDI"), "GEDCOM value of NOTE holds a line break: 'a\\n0 @X@ INDI'"},
      {GedcomLine(1, "NOTE", "a\rb"), "GEDCOM value of NOTE holds a line break: 'a\\rb'"},
      {GedcomLine(1, "NOTE", "a\vb"), "GEDCOM value of NOTE holds a line break: 'a\\x0bb'"},
      {GedcomLine(1, "NOTE", "a\fb"), "GEDCOM value of NOTE holds a line break: 'a\\x0cb'"},
      {GedcomLine(1, "NOTE",
                  "a\x1e"
                  "b"),
       "GEDCOM value of NOTE holds a line break: 'a\\x1eb'"},
      {GedcomLine(1, "NOTE",
                  "a\xc2\x85"
                  "b"),
       "GEDCOM value of NOTE holds a line break: 'a\\x85b'"},
      {GedcomLine(1, "NOTE",
                  "a\xe2\x80\xa9"
                  "b"),
       "GEDCOM value of NOTE holds a line break: 'a\\u2029b'"},
      {GedcomLine(0, "INDI", "", "@I\n1@"), "GEDCOM identifier holds a line break: '@I\\n1@'"},
      {GedcomLine(1, "NAME X", "y"), "invalid GEDCOM tag: 'NAME X'"},
      {GedcomLine(1, "NAME\n0", "y"), "invalid GEDCOM tag: 'NAME\\n0'"},
      {GedcomLine(1, "", "y"), "invalid GEDCOM tag: ''"},
      {GedcomLine(1, "N\xc3\x89", "y"), "invalid GEDCOM tag: 'N\xc3\x89'"},
  };
  for (const auto& c : cases) {
    GedcomDocument doc = parse_gedcom("0 @I1@ INDI\n1 NAME Ann\n0 TRLR");
    // Put two levels down, so the check is shown to reach nested lines.
    doc.records()[0].children[0].children.push_back(c.line);
    EXPECT_EQ(failure_of([&] { _write_gedcom_raw(fs::Env::posix(), path, doc); }), c.message);
    // After each refusal, the file still holds what it held before.
    EXPECT_EQ(mirn::testing::read_file(path), "0 HEAD\n0 TRLR\n");
  }

  // A tab, U+001F and trailing blanks in a value are allowed, written as they are, and read back
  // as an equal document.
  GedcomDocument doc = parse_gedcom("0 HEAD\n1 NOTE tab\tand \x1f unit separator  \n0 TRLR");
  _write_gedcom_raw(fs::Env::posix(), path, doc);
  EXPECT_EQ(mirn::testing::read_file(path), "0 HEAD\n1 NOTE tab\tand \x1f unit separator  \n0 TRLR\n");
  EXPECT_EQ(load_gedcom(fs::Env::posix(), path), doc);
}

TEST(GedcomParse, DeepNestingNeedsNoRecursion) {
  // Nesting is bounded only by the file's length: reading, writing,
  // comparing, copying, moving and destroying a tree never recurse.
  constexpr int kDepth = 200'000;
  std::string text;
  // Each line's level is its depth, so every line is the only child of the line before.
  for (int level = 0; level < kDepth; ++level) text += std::to_string(level) + " N\n";
  {
    const GedcomDocument doc = parse_gedcom(text);
    EXPECT_EQ(iter_lines(doc).size(), static_cast<std::size_t>(kDepth));
    EXPECT_EQ(format_gedcom(doc), text);
    EXPECT_EQ(parse_gedcom(format_gedcom(doc)), doc);
    const GedcomDocument copy = doc;
    EXPECT_EQ(copy, doc);
    // Copied out of the arena onto the ordinary heap, then moved into another document, which
    // copies again between the two allocators.
    GedcomLine on_the_heap = doc.records().front();  // out of the arena and back
    GedcomDocument other;
    other.records().push_back(std::move(on_the_heap));
    EXPECT_EQ(other, doc);
  }  // and destroyed
}

}  // namespace
}  // namespace mirn::truth
