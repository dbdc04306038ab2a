/*
 * Checks read_plain_comune_rows against a table of texts. Each case says whether the fast reader
 * should accept the text, and every accepted text must give the same rows as comune_rows_from_json
 * over json::parse.
 */
#include "extract/comune_rows.h"

#include <gtest/gtest.h>

#include "common/json.h"

namespace mirn::extract {
namespace {

// The fast reader either agrees with the generic one or leaves the text to it.
TEST(PlainComuneRows, AgreesWithTheGenericReaderOrStandsAside) {
  // The accepted cases include text written by comuni_cache_text and a value using every escape
  // and a surrogate pair; each rejected case breaks exactly one rule of the cache form.
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {"[]", true},
      {" [ ] \n", true},
      {comuni_cache_text({{"D704", "FC", "FORL\u00cc", true}, {"A001", "PD", "ABANO BAGNI", false}}), true},
      {R"([{"active": false, "nome": "A\"B\\C\/D\u00cc\ud83d\ude00\n", "prov": "x", "cc": "y"}])", true},
      {R"([{"cc": "A", "prov": "B", "nome": "C", "active": true, "extra": 1}])", false},
      {R"([{"cc": "A", "prov": "B", "nome": "C", "active": 1}])", false},
      {R"([{"cc": 5, "prov": "B", "nome": "C", "active": true}])", false},
      {R"([{"cc": "A", "prov": "B", "nome": "C"}])", false},
      {R"([{"cc": "A", "cc": "A", "prov": "B", "nome": "C", "active": true}])", false},
      {R"([["A", "B", "C", 1]])", false},
      {R"([{"cc": "A", "prov": "B", "nome": "C", "active": true},])", false},
      {R"([{"cc": "A", "prov": "B", "nome": "C", "active": true}] x)", false},
      {R"([{"cc": "A", "prov": "B", "nome": "\ud800", "active": true}])", false},
      {"[{\"cc\": \"A\t\", \"prov\": \"B\", \"nome\": \"C\", \"active\": true}]", false},
      {R"({"cc": "A"})", false},
      {"[", false},
  };
  for (const auto& c : cases) {
    const auto rows = read_plain_comune_rows(c.text);
    EXPECT_EQ(rows.has_value(), c.plain) << c.text;
    if (rows) {
      // Rejected texts are not parsed here, since some of them are not valid JSON at all.
      EXPECT_EQ(*rows, comune_rows_from_json(json::parse(c.text))) << c.text;
    }
  }
}

}  // namespace
}  // namespace mirn::extract
