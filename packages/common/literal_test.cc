/*
 * Checks the literal forms: quoting and escaping of texts, cutting long lines, escaping outside
 * text for a terminal, and JSON values and text_form written like Python's repr.
 */
#include "common/literal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"

namespace mirn {
namespace {

TEST(Literal, TextsAreQuotedAndEscapedAsPythonRepr) {
  struct Case {
    std::string text, expected;
  };
  // The cases cover the quote choice, backslash doubling and all three escape widths. They show
  // that U+0085, U+00A0 and U+00AD count as non-printable while letters beyond ASCII stay as they
  // are, and that an invalid byte becomes U+FFFD.
  const std::vector<Case> cases = {
      {"", "''"},
      {"../x", "'../x'"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"a\\b", "'a\\\\b'"},
      {"\n\r\t", "'\\n\\r\\t'"},
      {std::string("\x00\x01\x1b\x7f", 4), "'\\x00\\x01\\x1b\\x7f'"},
      {"\xef\xbb\xbf"
       "0 HEAD",
       "'\\ufeff0 HEAD'"},
      {"\xc2\x85\xc2\xa0\xc2\xad", "'\\x85\\xa0\\xad'"},  // NEL, no-break space, soft hyphen
      {"\xe2\x80\x8b\xe2\x80\xa8\xcd\xb8", "'\\u200b\\u2028\\u0378'"},
      {"\xf3\xa0\x80\x81\xf4\x8f\xbf\xbe", "'\\U000e0001\\U0010fffe'"},
      {"caf\xc3\xa9 \xe4\xb8\x80 \xf0\x9f\x98\x80", "'caf\xc3\xa9 \xe4\xb8\x80 \xf0\x9f\x98\x80'"},
      {"bad\xff", "'bad\xef\xbf\xbd'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(literal(c.text), c.expected);
  }
}

TEST(Literal, LinesAreCutAfterAThousandCharacters) {
  // The text is 1000 characters but 1002 bytes, so the cut counts characters and this text is kept
  // whole.
  const std::string thousand = std::string(998, 'a') + "\u00e9\u00e9";
  EXPECT_EQ(shortened(thousand), thousand);
  EXPECT_EQ(shortened(thousand + "b"), thousand + "\u2026");
  EXPECT_EQ(shortened("abc", 2), "ab\u2026");
  // The ellipsis lands inside the quotes, because the cut comes before quoting.
  EXPECT_EQ(line_literal(std::string(5000, 'x')), "'" + std::string(1000, 'x') + "\u2026'");
}

TEST(Literal, OutsideTextShowsItsControlCharactersEscapedAndIsCut) {
  struct Case {
    std::string text;
    bool keep_lines;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"\x1b]0;owned\x07\x1b[2J\x1b"
       "c",
       false, "\\x1b]0;owned\\x07\\x1b[2J\\x1bc"},
      {"a\tb\r\nc\x7f\xc2\x9b", false, "a\\tb\\r\\nc\\x7f\\x9b"},
      {"a\tb\r\nc", true, "a\tb\\r\nc"},
      // Backslashes and quotes as they came; bidi overrides shown, letters kept.
      {"C:\\it's \"x\" \xe2\x80\xae caf\xc3\xa9 \xff", false, "C:\\it's \"x\" \\u202e caf\xc3\xa9 \xef\xbf\xbd"},
      {std::string(1000, 'a') + "\x1b", false, std::string(1000, 'a') + "\u2026"},
      {std::string(999, 'a') + "\x1b", false, std::string(999, 'a') + "\\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outside_text(c.text, c.keep_lines), c.expected);
  }
  // A 5 MiB input is cut to three characters.
  EXPECT_EQ(outside_text(std::string(5 << 20, 'x'), true, 3), "xxx\u2026");
}

TEST(Literal, JsonValuesAsPythonRepr) {
  struct Case {
    Json value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {nullptr, "None"},
      {true, "True"},
      {false, "False"},
      {-5, "-5"},
      {18446744073709551615ULL, "18446744073709551615"},
      {100.0, "100.0"},
      {1e-5, "1e-05"},
      {1e16, "1e+16"},
      {json::big_integer("123456789012345678901234567890"), "123456789012345678901234567890"},
      {"it's", "\"it's\""},
      {Json::array(), "[]"},
      {Json::object(), "{}"},
      {Json::array({"a", Json::array({1, 2.5, nullptr}), Json::object({{"k", true}, {"n", Json::object()}})}),
       "['a', [1, 2.5, None], {'k': True, 'n': {}}]"},
      {Json::object({{"z", 1}, {"it's", "x\n"}}), "{'z': 1, \"it's\": 'x\\n'}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(literal(c.value), c.expected);
  }
}

TEST(Literal, TextFormLeavesOnlyTextsBare) {
  EXPECT_EQ(text_form(Json("it's\n")), "it's\n");
  EXPECT_EQ(text_form(Json(5)), "5");
  EXPECT_EQ(text_form(Json(5.0)), "5.0");
  EXPECT_EQ(text_form(Json(true)), "True");
  EXPECT_EQ(text_form(Json(nullptr)), "None");
  EXPECT_EQ(text_form(Json::array({"a"})), "['a']");
}

}  // namespace
}  // namespace mirn
