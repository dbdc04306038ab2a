/*
 * Checks find_town_country in two ways: against a Python regular expression run as an oracle, and
 * on a line where shared comma chains must keep the work linear. The first test sends hand-picked
 * lines and 4000 random ones to a python3 process running kPython, as one JSON array. It then
 * compares each line's matches after turning byte offsets into code-point offsets. The second test
 * builds a line of over 1 MiB in which every start leads into the same chain.
 */
#include "extract/town_country.h"

#include <random>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/process.h"
#include "common/text.h"

namespace mirn::extract {
namespace {

// The pattern as a Python regular expression: the oracle of the scanner.
constexpr const char* kPython = R"(
import json, re, sys
CAP = r"[A-ZÀ-Ü][\w'À-ü\-]+"
P = re.compile(r"(?<![A-Za-zÀ-ü])(" + CAP + r"(?:[ \t]+" + CAP + r")?)(?:[ \t]*,[ \t]*[A-Za-zÀ-ü'\-]+(?:[ \t]+[A-Za-zÀ-ü'\-]+)*)*"
    r"[ \t]*,[ \t]*(?:Italy|Italia|USA|United States|England|France|Canada|Australia|Germany|Switzerland|Argentina|Brazil)\b")
out = [[[m.start(1), m.end(1), m.end()] for m in P.finditer(t)] for t in json.load(sys.stdin)]
json.dump(out, sys.stdout)
)";

// Matches in code-point offsets, as Python counts them.
Json matches_in_characters(const std::string& text) {
  Json out = Json::array();
  for (const TownCountryMatch& m : find_town_country(text)) {
    // Python counts code points while the scanner gives bytes, so each offset becomes the
    // character count of the prefix before it. In "é Bari, Italy" the town starts at byte 3 but at
    // character 2.
    auto chars = [&](std::size_t bytes) { return text::length(std::string_view(text).substr(0, bytes)); };
    out.push_back(Json::array({chars(m.town_begin), chars(m.town_end), chars(m.end)}));
  }
  return out;
}

TEST(TownCountry, FindsWhatTheRegularExpressionFinds) {
  const char* const pieces[] = {"Aa",     "Bari", "Italy",   "Italia", "USA",  "United States",
                                "Italyx", "x",    "ab",      "Santa",  "Al'A", "Zé-Z",
                                ",",      ",",    ", ",      " ",      " ",    "\t",
                                "'",      "-",    "×",       "à",      "1",    "É",
                                "\n",     "_",    "Brazil's"};
  std::mt19937 rng(7);
  std::vector<std::string> lines = {
      "Castellaneta, Taranto, Italy",
      "Calabria, Italy, Bari, Italy",
      "Bari, Italy Foo, Italy",
      "×Bari, Italy",
      "aBari, Italy",
      "1Bari, Italy",
      "San Giovanni Rotondo, Foggia, Italy",
      "Rome,Italy,,Italy",
      "Monza e Brianza, Italy",
      "Bari, Italy's, Italia-x, USAF, United  States",
  };
  for (int i = 0; i < 4000; ++i) {
    std::string line;
    // rng() % 14 ranges over 0 to 13, so each random line joins 1 to 14 pieces.
    const std::size_t n = 1 + rng() % 14;
    for (std::size_t k = 0; k < n; ++k) line += pieces[rng() % std::size(pieces)];
    lines.push_back(line);
  }
  process::Options o;
  o.argv = {"/usr/bin/python3", "-c", kPython};
  // One process receives every line at once, so the interpreter starts only a single time.
  o.stdin_data = Json(lines).dump();
  o.timeout_seconds = 120;
  const process::Result r = process::run(o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Json expected = json::parse(r.out);
  ASSERT_EQ(expected.size(), lines.size());
  int differing = 0;
  // Reporting stops after five differing lines. Each report shows the line as JSON so that tabs
  // and line feeds are visible.
  for (std::size_t i = 0; i < lines.size() && differing < 5; ++i) {
    const Json got = matches_in_characters(lines[i]);
    if (got != expected[i]) {
      ++differing;
      ADD_FAILURE() << Json(lines[i]).dump() << "\n  ours:   " << got.dump() << "\n  python: " << expected[i].dump();
    }
  }
}

TEST(TownCountry, ChainsSharedByManyStartsAreWalkedOnce) {
  // Every "Aaa" starts a chain that runs to the line's end; walking each anew
  // would take the square of the line's length.
  std::string line;
  while (line.size() < (1 << 20)) line += "Aaa, bbb ccc, ";
  // With no closing country no start may match, yet every start must still rule out its chain.
  EXPECT_TRUE(find_town_country(line).empty());
  line += "Italy";
  const std::vector<TownCountryMatch> found = find_town_country(line);
  ASSERT_EQ(found.size(), 1u);
  // One match covers the whole line, since matches do not overlap. Its town is the first "Aaa",
  // bytes 0 to 3.
  EXPECT_EQ(found[0].town_begin, 0u);
  EXPECT_EQ(found[0].town_end, 3u);
  EXPECT_EQ(found[0].end, line.size());
}

}  // namespace
}  // namespace mirn::extract
