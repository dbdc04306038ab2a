/*
 * Tests the UTF-8 text functions of mirn::text with GoogleTest: decoding and validity, blanks and
 * lines, case mappings, digits, character classes, normalization and scanning. Most tests fill a
 * vector of Case structs and loop over it under SCOPED_TRACE, so a failure names its input. The
 * white-space test checks is_white_space and trim against the table that testing::ucd_property
 * returns for "White_Space", for every code point below testing::kUnicodeEnd except the
 * surrogates. Many inputs hold invalid bytes, to show where a function reads them as U+FFFD and
 * where it keeps them unchanged.
 */
#include "common/text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/ucd.h"

namespace mirn::text {
namespace {

using Lines = std::vector<std::string>;

// Each maximal subpart becomes one U+FFFD. "\xf0\x90\x80" is a valid but unfinished prefix, so it
// gives a single replacement. In "\xe0\x80" the second byte cannot follow that lead, so the lead
// and the orphan continuation byte give one replacement each, two in all.
TEST(TextUtf8, InvalidSequencesDecodeAsOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::u32string chars;
  };
  const std::vector<Case> cases = {
      {"a\xff"
       "b",
       U"a\uFFFDb"},
      {"\xe0\x80", U"\uFFFD\uFFFD"},                      // overlong lead
      {"\xc0\xaf", U"\uFFFD\uFFFD"},                      // overlong two-byte form
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xf0\x90\x80", U"\uFFFD"},                        // truncated at the end
      {"\xe2\x82x", U"\uFFFDx"},                          // truncated before ASCII
      {"\xf0\x9f\x98\x80\x80", U"\U0001F600\uFFFD"},
      {"\xe2\x82\xac\xc3\xa9", U"\u20AC\u00E9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(decode(c.bytes), c.chars);
    // length counts each replacement as one code point, so it must equal the decoded size.
    EXPECT_EQ(length(c.bytes), c.chars.size());
    // Re-encoding the decoded text must give the same bytes as sanitize, so both replace exactly
    // the same subparts.
    EXPECT_EQ(sanitize(c.bytes), encode(c.chars));
  }
}

// The valid cases sit at the edges of the allowed ranges. The invalid cases lie just past them:
// overlong forms, a surrogate, past U+10FFFF, a lone continuation byte, and a lead byte cut off at
// the end.
TEST(TextUtf8, ValidityIsStrict) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"\xef\xbf\xbd", true},  // a real U+FFFD
      {"\xf4\x8f\xbf\xbf", true},
      {"\xed\x9f\xbf", true},  // U+D7FF, just below the surrogates
      {"\xed\xa0\x80", false},
      {"\xc1\xbf", false},
      {"\xe0\x9f\xbf", false},
      {"\xf0\x8f\xbf\xbf", false},
      {"\xf4\x90\x80\x80", false},
      {"\x80", false},
      {"abc\xc3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

TEST(TextUtf8, TheFirstInvalidSequenceIsNamedByItsOffset) {
  EXPECT_EQ(first_invalid_utf8("caf\xc3\xa9"), std::nullopt);
  // "caf" is 3 bytes and the two-byte character ends at offset 5; the blank is at 5, so the 0xff
  // starts at 6.
  EXPECT_EQ(first_invalid_utf8("caf\xc3\xa9 \xff\xfe"), 6u);
  EXPECT_EQ(first_invalid_utf8("abc\xc3"), 3u);  // cut short at the end
  // The bytes before the first 0xe9 are the 7 characters {"a": " at offsets 0 to 6. A "t" cannot
  // follow that lead byte, so the error is reported at offset 7.
  EXPECT_EQ(describe_invalid_utf8("{\"a\": \"\xe9t\xe9\"}"), "invalid byte 0xe9 at offset 7");
}

TEST(TextUtf8, EncodeReplacesWhatUtf8CannotHold) {
  EXPECT_EQ(encode(U"\u00e9\U0010FFFF"), "\xc3\xa9\xf4\x8f\xbf\xbf");
  // A surrogate and a value past U+10FFFF have no UTF-8 form; each comes out as the three bytes of
  // U+FFFD, while the "x" between them is kept.
  EXPECT_EQ(encode(std::u32string{0xD800, 'x', 0x110000}), "\xef\xbf\xbdx\xef\xbf\xbd");
}

TEST(TextUtf8, PrefixCountsCodePointsAndKeepsBytes) {
  EXPECT_EQ(prefix("h\xc3\xa9llo", 2), "h\xc3\xa9");
  // The two invalid bytes count as one code point each, so a prefix of 3 ends after "a". Unlike
  // sanitize, prefix keeps the original bytes instead of writing U+FFFD.
  EXPECT_EQ(prefix("\xff\xfe"
                   "ab",
                   3),
            "\xff\xfe"
            "a");
  EXPECT_EQ(prefix("ab", 10), "ab");
  EXPECT_EQ(prefix("ab", 0), "");
}

TEST(TextUtf8, LjustPadsByCodePointsAndNeverCuts) {
  // The input is three bytes but one code point, so two blanks bring it to width 3.
  EXPECT_EQ(ljust("\xe2\x80\x94", 3), "\xe2\x80\x94  ");
  EXPECT_EQ(ljust("abcd", 2), "abcd");
  EXPECT_EQ(ljust("", 2), "  ");
}

TEST(TextSpace, MatchesPythonIsspace) {
  const std::u32string blanks =
      U"\t\n\v\f\r\x1c\x1d\x1e\x1f \u0085\u00a0\u1680\u2000\u2005\u200a\u2028\u2029\u202f"
      U"\u205f\u3000";
  for (const char32_t c : blanks) EXPECT_TRUE(is_space(c)) << std::hex << static_cast<unsigned>(c);
  // These are controls, format characters and zero-width characters that Python's isspace does not
  // count as blanks.
  const std::u32string others = U"a\x08\x1b\u180e\u200b\u2060\ufeff\u00ad";
  for (const char32_t c : others) EXPECT_FALSE(is_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(TextSpace, StripRemovesUnicodeBlanksOnly) {
  struct Case {
    std::string in, both, left, right;
  };
  // strip works on decoded characters. A lone 0x85 byte is invalid rather than NEL, and an
  // unfinished multibyte blank stays, so neither is removed.
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {" \t ", "", "", ""},
      {"\xe3\x80\x80 x y\xc2\x85\x1f", "x y", "x y\xc2\x85\x1f", "\xe3\x80\x80 x y"},
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b",
       "\xe2\x80\x8bx\xe2\x80\x8b"},                                 // U+200B is no blank
      {" x\xe3\x80", "x\xe3\x80", "x\xe3\x80", " x\xe3\x80"},        // truncated U+3000 stays
      {"\x85 x \x85", "\x85 x \x85", "\x85 x \x85", "\x85 x \x85"},  // a lone trail byte is no NEL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(strip(c.in), c.both);
    EXPECT_EQ(lstrip(c.in), c.left);
    EXPECT_EQ(rstrip(c.in), c.right);
  }
}

TEST(TextSpace, TrimRemovesExactlyTheWhiteSpaceProperty) {
  const std::vector<bool> white = testing::ucd_property("PropList.txt", "White_Space");
  std::size_t count = 0;
  for (char32_t c = 0; c < testing::kUnicodeEnd; ++c) {
    // Surrogates have no UTF-8 form, so they could not be placed around the "x" as themselves.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    ASSERT_EQ(is_white_space(c), white[c]) << std::hex << static_cast<unsigned>(c);
    std::string one;
    append_utf8(one, c);
    // A White_Space character is removed from both ends, leaving "x"; any other character leaves
    // the text unchanged.
    const std::string expected = white[c] ? "x" : one + "x" + one;
    ASSERT_EQ(trim(one + "x" + one), expected) << std::hex << static_cast<unsigned>(c);
    count += white[c];
  }
  // The total ties the loaded table to a fixed size. An all-false table would then fail here even
  // if is_white_space also matched no character.
  EXPECT_EQ(count, 25u);
  // Bytes that are not UTF-8 are no blank, and a blank run ends at them.
  EXPECT_EQ(trim("\xe3\x80\x80\x85 x \xc2"), "\x85 x \xc2");
  EXPECT_EQ(trim(" \xc2\x85"), "");
  // U+001C and U+001F count for is_space but are not White_Space, so trim keeps them where strip
  // would remove them.
  EXPECT_EQ(trim("\x1fx\x1c"), "\x1fx\x1c");
}

TEST(TextSpace, SplitWsDropsEmptyPieces) {
  // The split at U+001F shows that split_ws follows is_space, not the narrower White_Space set
  // used by trim.
  EXPECT_EQ(split_ws(" a\xe3\x80\x80"
                     "b\x1f c\xc2\x85"),
            (Lines{"a", "b", "c"}));
  EXPECT_EQ(split_ws(" \t\n"), Lines{});
  EXPECT_EQ(split_ws("one"), Lines{"one"});
  EXPECT_EQ(collapse_ws(" a \t b\n\n c "), "a b c");
}

TEST(TextSpace, SplitListStripsPiecesAndDropsEmptyOnes) {
  // Each piece is stripped before the empty check, so " , ," also yields nothing.
  EXPECT_EQ(split_list(" fs , antenati,,"), (Lines{"fs", "antenati"}));
  EXPECT_EQ(split_list(" , ,"), Lines{});
  EXPECT_EQ(split_list(""), Lines{});
  EXPECT_EQ(split_list("a;b", ';'), (Lines{"a", "b"}));
}

TEST(TextLines, SplitlinesBreaksOnEveryBoundary) {
  struct Case {
    std::string in;
    Lines lines;
    Lines with_ends;
  };
  // "\r\r\n\n" gives three empty lines: a lone CR, then CR LF taken as one boundary, then LF. A
  // trailing boundary adds no empty last line.
  const std::vector<Case> cases = {
      {"", {}, {}},
      {"a", {"a"}, {"a"}},
      {"a\n", {"a"}, {"a\n"}},
      {"\n", {""}, {"\n"}},
      {"a\r\nb", {"a", "b"}, {"a\r\n", "b"}},
      {"\r\r\n\n", {"", "", ""}, {"\r", "\r\n", "\n"}},
      {"a\nb\rc\vd\fe\x1c"
       "f\x1dg\x1eh",
       {"a", "b", "c", "d", "e", "f", "g", "h"},
       {"a\n", "b\r", "c\v", "d\f", "e\x1c", "f\x1d", "g\x1e", "h"}},
      {"a\xc2\x85"
       "b\xe2\x80\xa8"
       "c\xe2\x80\xa9",
       {"a", "b", "c"},
       {"a\xc2\x85", "b\xe2\x80\xa8", "c\xe2\x80\xa9"}},
      {"x\x1fy\xe2\x80\xaaz", {"x\x1fy\xe2\x80\xaaz"}, {"x\x1fy\xe2\x80\xaaz"}},  // U+001F, U+202A: no boundary
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(splitlines(c.in), c.lines);
    EXPECT_EQ(splitlines(c.in, true), c.with_ends);
    // keepends changes the pieces exactly when a boundary exists, which is what has_line_boundary
    // must report.
    EXPECT_EQ(has_line_boundary(c.in), c.lines != c.with_ends);
  }
}

TEST(TextLines, BoundaryCharacters) {
  for (const char32_t c : std::u32string_view(U"\n\r\v\f\x1c\x1d\x1e\u0085\u2028\u2029")) {
    EXPECT_TRUE(is_line_boundary(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (const char32_t c : std::u32string_view(U"\t\x1f \u00a0\u202a")) {
    EXPECT_FALSE(is_line_boundary(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(TextCase, FullMappings) {
  struct Case {
    std::string in, folded, lowered, uppered;
  };
  // lower handles final sigma by context, while casefold maps both sigmas to one form. The
  // ligature is kept by lower, but folding and upper case expand it to two letters.
  const std::vector<Case> cases = {
      {"MiXed 1", "mixed 1", "mixed 1", "MIXED 1"},
      {"Stra\xc3\x9f"
       "e",
       "strasse",
       "stra\xc3\x9f"
       "e",
       "STRASSE"},
      // Final sigma: lower() knows it, folding maps both sigmas to one.
      {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x83", "\xcf\x83\xce\xb1\xcf\x82", "\xce\xa3\xce\x91\xce\xa3"},
      {"\xc4\xb0", "i\xcc\x87", "i\xcc\x87", "\xc4\xb0"},  // İ
      {"\xef\xac\x81", "fi", "\xef\xac\x81", "FI"},        // ﬁ
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(casefold(c.in), c.folded);
    EXPECT_EQ(lower(c.in), c.lowered);
    EXPECT_EQ(upper(c.in), c.uppered);
  }
  // casefold writes U+FFFD for an invalid byte instead of copying it.
  EXPECT_EQ(casefold("A\xff"), "a\xef\xbf\xbd");
}

TEST(TextDigits, DecimalDigitsOfAnyScript) {
  EXPECT_EQ(decimal_value(U'7'), 7);
  EXPECT_EQ(decimal_value(U'\u0663'), 3);      // Arabic-Indic
  EXPECT_EQ(decimal_value(U'\U0001D7D8'), 0);  // mathematical double-struck zero
  EXPECT_EQ(decimal_value(U'\u00b2'), -1);     // superscript two: a digit, not decimal
  EXPECT_EQ(decimal_value(U'\u2167'), -1);     // roman numeral
  EXPECT_EQ(decimal_value(U'a'), -1);
  EXPECT_TRUE(is_decimal(U'\u0966'));
  EXPECT_FALSE(is_decimal(U'\u00bd'));
  // Only category Nd survives, mapped to ASCII; the superscript two is a digit but not decimal, so
  // it is dropped.
  EXPECT_EQ(decimal_digits("tel \xd9\xa1\xd9\xa2-3\xc2\xb2 x"), "123");
}

TEST(TextDigits, ParseIntFollowsPythonInt) {
  struct Case {
    std::string in;
    std::optional<long long> value;
  };
  // The lowest value is written as -9223372036854775807LL - 1 because 9223372036854775808 does not
  // fit in long long as a literal. Underscores are allowed only singly, between two digits. The
  // blanks around a number follow the full Unicode set, including U+3000 and U+2028.
  const std::vector<Case> cases = {
      {"  12 ", 12},
      {"-3", -3},
      {"+5", 5},
      {"0012", 12},
      {"1_000", 1000},
      {"0_0", 0},
      {"-0", 0},
      {"\xd9\xa1\xd9\xa2", 12},
      {"\xe3\x80\x80"
       "1\xe2\x80\xa8",
       1},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", -9223372036854775807LL - 1},
      {"1__0", std::nullopt},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"+_1", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"- 3", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"-", std::nullopt},
      {"\xc2\xb2", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parse_int(c.in), c.value);
  }
}

TEST(TextClasses, PrintableAlphaAlnum) {
  struct Case {
    char32_t c;
    bool printable, alpha, alnum;
  };
  // is_alnum also accepts numbers of categories No, Nl and Nd, which is_alpha rejects. Emoji and
  // combining marks print but are not letters. No-break and ideographic spaces are Zs other than
  // the blank, so they are not printable.
  const std::vector<Case> cases = {
      {U' ', true, false, false},      {U'a', true, true, true},      {U'_', true, false, false},
      {0x01, false, false, false},     {0x7F, false, false, false},   {0x85, false, false, false},  // Cc
      {0xA0, false, false, false},                                     // Zs other than the blank
      {0x3000, false, false, false},   {0x200B, false, false, false},  // Cf
      {0xFEFF, false, false, false},   {0x2028, false, false, false},  // Zl
      {0xE000, false, false, false},                                   // Co
      {0x0378, false, false, false},                                   // Cn
      {0x10FFFE, false, false, false}, {0xE9, true, true, true},      {0x4E00, true, true, true},
      {0x1F600, true, false, false},                                 // emoji
      {0x0300, true, false, false},                                  // combining mark
      {0x00B2, true, false, true},                                   // No
      {0x00BD, true, false, true},     {0x2167, true, false, true},  // Nl
      {0x0661, true, false, true},                                   // Nd
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(is_printable(c.c), c.printable);
    EXPECT_EQ(is_alpha(c.c), c.alpha);
    EXPECT_EQ(is_alnum(c.c), c.alnum);
  }
}

TEST(TextClasses, DashesAndInvisibleCharacters) {
  for (const char32_t dash :
       {U'-', char32_t{0x2010}, char32_t{0x2013}, char32_t{0x2212}, char32_t{0xFE63}, char32_t{0xFF0D}})
    EXPECT_TRUE(is_dash(dash)) << static_cast<unsigned>(dash);
  // The soft hyphen U+00AD is not a dash, yet it is invisible; the minus U+2212 is a dash with a
  // glyph of its own.
  for (const char32_t other : {U'_', U'.', U'a', char32_t{0x00AD}, char32_t{0x2042}})
    EXPECT_FALSE(is_dash(other)) << static_cast<unsigned>(other);
  // Zero-width spaces and joiners, format controls, variation selectors, marks.
  for (const char32_t hidden : {char32_t{0x200B}, char32_t{0x200D}, char32_t{0x2060}, char32_t{0xFEFF},
                                char32_t{0x00AD}, char32_t{0x202E}, char32_t{0xFE0F}, char32_t{0x0301}})
    EXPECT_TRUE(is_invisible(hidden)) << static_cast<unsigned>(hidden);
  // 0x110000 lies outside Unicode and counts as neither ignorable nor a mark.
  for (const char32_t shown : {U' ', U'a', char32_t{0x00A0}, char32_t{0x2212}, char32_t{0xE9}, char32_t{0x110000}})
    EXPECT_FALSE(is_invisible(shown)) << static_cast<unsigned>(shown);
}

TEST(TextNormalization, StripMarksDecomposesCompatibilityForms) {
  EXPECT_EQ(strip_marks("Cr\xc3\xa8me Br\xc3\xbbl\xc3\xa9"
                        "e"),
            "Creme Brulee");
  EXPECT_EQ(strip_marks("\xc3\x85ngstr\xc3\xb6m"), "Angstrom");
  // NFKD expands compatibility forms into plain letters, as the expected output shows for both the
  // ligature and the numeral.
  EXPECT_EQ(strip_marks("\xef\xac\x81 \xe2\x85\xab"), "fi XII");
  // Two marks stacked on one base are both removed.
  EXPECT_EQ(strip_marks("e\xcc\x81\xcc\xa3"), "e");
  EXPECT_EQ(strip_marks("plain"), "plain");
}

TEST(TextGraphemes, CountsWhatAReaderSeesAsOneCharacter) {
  const struct {
    std::string text;
    std::size_t count;
  } cases[] = {
      {"", 0},
      {"Rossi", 5},
      {"e\xcc\x81", 1},                         // e + combining acute
      {"\xf0\x9f\x87\xae\xf0\x9f\x87\xb9", 1},  // regional indicators I T
      {"a\r\nb", 3},
      {"Forl\xc3\xac", 5},
      {"\xff\xfe", 2},  // each invalid byte is one U+FFFD
  };
  for (const auto& c : cases) EXPECT_EQ(grapheme_count(c.text), c.count) << c.text;
}

TEST(TextNormalization, NfcComposes) {
  EXPECT_EQ(nfc("e\xcc\x81"), "\xc3\xa9");
  // nfc applies only canonical mappings, so the ligature stays. The Angstrom sign is a canonical
  // singleton and becomes Å.
  EXPECT_EQ(nfc("\xef\xac\x81"), "\xef\xac\x81");  // compatibility forms stay
  EXPECT_EQ(nfc("\xe2\x84\xab"), "\xc3\x85");      // Angstrom sign -> Å
}

TEST(TextScan, CharAtAndFindLineBoundary) {
  // Byte offsets: "a" at 0, the two-byte character at 1 and 2, the invalid 0xff at 3, "b" at 4.
  const std::string s =
      "a\xc3\xa9\xff"
      "b";
  EXPECT_EQ(char_at(s, 1).code_point, U'\u00e9');
  EXPECT_EQ(char_at(s, 1).size, 2u);
  EXPECT_TRUE(char_at(s, 1).valid);
  EXPECT_EQ(char_at(s, 3).code_point, U'\uFFFD');
  EXPECT_FALSE(char_at(s, 3).valid);

  const struct {
    std::string text;
    std::size_t from, pos, size;
  } cases[] = {
      {"ab\r\ncd", 0, 2, 2},
      {"ab\rcd", 0, 2, 1},
      {"a\xc2\x85"
       "b",
       0, 1, 2},
      {"a\xe2\x80\xa9", 0, 1, 3},
      {"a\xc2\xa0\xe2\x80\xa0", 0, std::string::npos, 0},
      {"a\nb\fc", 2, 3, 1},
      {"abc", 0, std::string::npos, 0},
  };
  for (const auto& c : cases) {
    const LineBoundary b = find_line_boundary(c.text, c.from);
    EXPECT_EQ(b.pos, c.pos) << c.text;
    EXPECT_EQ(b.size, c.size) << c.text;
  }
  // Long runs of printable ASCII are passed over eight bytes at a time: a
  // boundary after any other byte, at every offset, is still met.
  const struct {
    std::string mark;
    std::size_t boundary;  // where in the mark the boundary starts
  } marks[] = {{"\n", 0},           {"\r\n", 0}, {"\x1c", 0},   {"\xc2\x85", 0},
               {"\xe2\x80\xa8", 0}, {"\t\n", 1}, {"\x7f\n", 1}, {"\xc3\xa9\n", 2}};
  for (const auto& m : marks) {
    // Offsets 0 to 23 cover every position modulo 8 across three 8-byte blocks. The tab, DEL and
    // two-byte marks put a byte that is not printable ASCII just before the boundary.
    for (std::size_t at = 0; at < 24; ++at) {
      // The trailing run of "y" keeps the boundary from sitting at the end of the text.
      const std::string text = std::string(at, 'x') + m.mark + std::string(20, 'y');
      EXPECT_EQ(find_line_boundary(text, 0).pos, at + m.boundary) << at << " " << m.mark;
    }
  }
}

}  // namespace
}  // namespace mirn::text
