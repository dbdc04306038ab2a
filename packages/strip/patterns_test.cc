/*
 * Table-driven tests fix which texts each identity pattern matches and which exact substring it
 * reports. found returns the first match's text or nullopt, so a nullopt case asserts that nothing
 * matches anywhere in the text.
 */
#include "strip/patterns.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirn::strip {
namespace {

std::optional<std::string> found(const Regex& re, const std::string& text) {
  const auto m = re.search(text);
  if (!m) return std::nullopt;
  return std::string(m->group());
}

// The lookarounds use Unicode digits, so an Arabic-Indic digit blocks a match just as an ASCII one
// does. In 1900-00-1234 and 900-00-12345 every candidate touches a further digit, and 90-000-1234
// has the wrong group sizes.
TEST(SsnPattern, MatchesEverySeparatorFormAndNothingTouchingADigit) {
  struct Case {
    std::string text;
    std::optional<std::string> match;
  };
  const std::vector<Case> cases = {
      {"900-00-1234", "900-00-1234"},
      {"900 00 1234", "900 00 1234"},
      {"900.00.1234", "900.00.1234"},
      {"900/00/1234", "900/00/1234"},
      {"900--00--1234", "900--00--1234"},
      {"900 - 00 - 1234", "900 - 00 - 1234"},
      {"900\t00\n1234", "900\t00\n1234"},
      {"900\u00a000\u00a01234", "900\u00a000\u00a01234"},  // no-break space is white space
      {"900001234", "900001234"},
      {"900\u201000\u20101234", "900\u201000\u20101234"},  // hyphen
      {"900\u201100\u20111234", "900\u201100\u20111234"},  // non-breaking hyphen
      {"900\u201300\u20131234", "900\u201300\u20131234"},  // en dash
      {"900\u201500\u20151234", "900\u201500\u20151234"},  // horizontal bar
      {"\u0669\u0660\u0660-\u0660\u0660-\u0661\u0662\u0663\u0664",
       "\u0669\u0660\u0660-\u0660\u0660-\u0661\u0662\u0663\u0664"},
      {"SSN:900-00-1234.", "900-00-1234"},
      {"a900-00-1234b", "900-00-1234"},  // letters are no digits
      {"1900-00-1234", std::nullopt},
      {"900-00-12345", std::nullopt},
      {"9000012345", std::nullopt},
      {"90000123", std::nullopt},
      {"\u0661900-00-1234", std::nullopt},  // an Arabic-Indic digit touches it
      {"90-000-1234", std::nullopt},
      {"900\u221200\u22121234", std::nullopt},  // minus sign is no separator
      {"900_00_1234", std::nullopt},
  };
  // Streaming the text into the assertion names the failing case.
  for (const Case& c : cases) EXPECT_EQ(found(SSN_PATTERN(), c.text), c.match) << c.text;
}

// A letter before the code or a trailing digit or underscore joins the word, so there is no word
// boundary and no match. A letter O where a digit belongs also fails.
TEST(CodiceFiscalePattern, AnyCaseBetweenWordBoundaries) {
  struct Case {
    std::string text;
    std::optional<std::string> match;
  };
  const std::vector<Case> cases = {
      {"RSSMRA80A01H501U", "RSSMRA80A01H501U"}, {"cf: rssmra80a01h501u.", "rssmra80a01h501u"},
      {"RssMra80a01H501u", "RssMra80a01H501u"}, {"(RSSMRA80A01H501U)", "RSSMRA80A01H501U"},
      {"XRSSMRA80A01H501U", std::nullopt},      {"RSSMRA80A01H501U1", std::nullopt},
      {"RSSMRA80A01H501U_", std::nullopt},      {"RSSMRA80A01H5O1U", std::nullopt},  // a letter O where a digit belongs
      {"RSSMRAXXA01H501U", std::nullopt},
  };
  // Streaming the text into the assertion names the failing case.
  for (const Case& c : cases) EXPECT_EQ(found(CODICE_FISCALE_PATTERN(), c.text), c.match) << c.text;
}

}  // namespace
}  // namespace mirn::strip
