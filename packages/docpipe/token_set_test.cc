/*
 * Checks token_set_ratio and lcs_length against hand-worked values and against a plain reference,
 * which rebuilds the sets with std::set, joins them and fills the full LCS table. Ratios are
 * compared as json::format_float text and again after rounding to two decimals. Cases cover
 * symmetry, repeated and reordered words, non-ASCII text, patterns over 64 characters that take
 * the multi-block path, and 200 pseudo-random string pairs.
 */
#include "docpipe/token_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "common/json.h"
#include "common/text.h"

namespace mirn::docpipe {
namespace {

// The published algorithm written plainly: sets, sorted joins and the
// O(n·m) LCS table.
std::size_t reference_lcs(const std::u32string& a, const std::u32string& b) {
  // m[i][j] is the LCS of the first i characters of a and the first j of b; row and column 0 stay
  // 0.
  std::vector<std::vector<std::size_t>> m(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      m[i + 1][j + 1] = a[i] == b[j] ? m[i][j] + 1 : std::max(m[i][j + 1], m[i + 1][j]);
    }
  }
  return m[a.size()][b.size()];
}

// std::set iterates in code-point order, the same order as the sorted TokenSet, so both sides
// compare the same joined rests.
std::u32string join(const std::set<std::u32string>& words) {
  std::u32string out;
  for (const std::u32string& w : words) {
    if (!out.empty()) out += U' ';
    out += w;
  }
  return out;
}

double reference_ratio(const std::string& x, const std::string& y) {
  std::set<std::u32string> a;
  std::set<std::u32string> b;
  for (const std::string& w : text::split_ws(x)) a.insert(text::decode(w));
  for (const std::string& w : text::split_ws(y)) b.insert(text::decode(w));
  if (a.empty() || b.empty()) return 0;
  std::set<std::u32string> common;
  std::set<std::u32string> only_a;
  std::set<std::u32string> only_b;
  for (const auto& w : a) (b.contains(w) ? common : only_a).insert(w);
  for (const auto& w : b) {
    if (!a.contains(w)) only_b.insert(w);
  }
  if (!common.empty() && (only_a.empty() || only_b.empty())) return 100;
  const std::u32string si = join(common);
  const std::u32string sa = join(only_a);
  const std::u32string sb = join(only_b);
  const double s = static_cast<double>(si.size());
  const double al = static_cast<double>(sa.size());
  const double bl = static_cast<double>(sb.size());
  const double la = s > 0 ? s + 1 + al : al;
  const double lb = s > 0 ? s + 1 + bl : bl;
  // Follows norm's order of operations, dividing 100 times d by the length sum, so the doubles can
  // agree to the last digit.
  const double d = al + bl - 2 * static_cast<double>(reference_lcs(sa, sb));
  const double r = 100 - (100 * d) / (la + lb);
  if (s == 0) return r;
  return std::max({r, 100 - (100 * (1 + al)) / (s + la), 100 - (100 * (1 + bl)) / (s + lb)});
}

// Two decimals through printf, parsed back and formatted like the exact values: 92.857... reads
// "92.86" and 100 reads "100.0".
std::string rounded(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return json::format_float(std::strtod(buf, nullptr));
}

// "anna" and "luca" share no word; their rests of 4 have LCS 1, the a, giving dist 6 and 100 -
// 600/8 = 25. For "maria rossi" and "mario rossi", s = 5, the LCS of the rests is 4, dist is 2 and
// the lengths are 11 each, so 100 - 200/22 = 90.909. Each case also runs with its texts swapped.
TEST(TokenSetRatio, WorkedOnPaper) {
  const struct {
    const char *a, *b, *exact, *round;
  } cases[] = {
      {"giuseppe verdi", "giuseppa verdi", "92.85714285714286", "92.86"},
      {"marco rossi", "marco rossi", "100.0", "100.0"},
      {"rossi", "marco rossi", "100.0", "100.0"},
      {"rossi marco", "marco rossi", "100.0", "100.0"},
      {"rossi rossi", "rossi", "100.0", "100.0"},
      {"anna", "luca", "25.0", "25.0"},
      {"", "rossi", "0.0", "0.0"},
      {"  ", " ", "0.0", "0.0"},
      {"maria rossi", "mario rossi", "90.9090909090909", "90.91"},
      {"giovanni battista rossi", "giovanni rossi bianchi", "80.0", "80.0"},
      {"anna maria esposito", "maria esposito", "100.0", "100.0"},
      {"francesco 1890", "francesco 1891", "92.85714285714286", "92.86"},
      {"lucia", "lucio bruno", "50.0", "50.0"},
      {"abc", "xyz", "0.0", "0.0"},
      {"nicolo bartolo", "nicola bartoli", "85.71428571428571", "85.71"},
  };
  for (const auto& c : cases) {
    const double r = token_set_ratio(c.a, c.b);
    EXPECT_EQ(json::format_float(r), c.exact) << c.a << " / " << c.b;
    EXPECT_EQ(rounded(r), c.round) << c.a << " / " << c.b;
    EXPECT_EQ(json::format_float(token_set_ratio(c.b, c.a)), c.exact) << "symmetric: " << c.a << " / " << c.b;
  }
}

TEST(TokenSetRatio, AgreesWithThePlainReferenceDigitForDigit) {
  // Seventy characters exceed one 64-bit word, so pairs built from these reach the joined
  // lcs_length path; long_b differs at two positions.
  const std::string long_a(70, 'a');
  std::string long_b = long_a;
  long_b[10] = 'b';
  long_b[50] = 'c';
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"marco rossi", "marco rosi"},
      {"marco rossi", "mirco rossi"},
      {"giovanni battista", "giovanni batista"},
      {"anna", "anna anna anna"},
      {"rossi giovanni", "giovanni rossi"},
      {"maria rossi valle", "maria valle"},
      {"maria rossi valle", "maria russo valle"},
      {"esposito", "esposto"},
      {"de luca", "deluca"},
      {"ferrari", "ferraro"},
      {"bianchi carlo", "bianco carla"},
      {"romano", "russo"},
      {"colombo", "ricci"},
      {"marino", "greco"},
      {"bruno", "gallo conti"},
      {"1890", "1891"},
      {"rossi2", "rossi"},
      {"angelo 2", "angela 3"},
      {"a", "b"},
      {"a", "a b"},
      {"x y z", "z y x w"},
      {"caterina lombardi", "katerina lombardi"},
      {"pietro paolo", "paolo pietro pio"},
      {"salvatore di stefano", "salvatore stefani"},
      {long_a, long_b},
      {long_a + " rossi", long_b + " rossi"},
      {long_a + " " + long_a + "x", long_b + " y"},
      {"mario " + long_a, "maria " + long_b},
      {"nicol\u00f2 rossi", "nicolo rossi"},
      {"\u0436\u0443\u043a \u0431\u0430\u0431\u0430", "\u0436\u0443\u043a \u0431\u0430\u0431\u044b"},
      {"giuseppe", "giuseppina"},
      {"giuseppe garibaldi", "garibaldi giuseppe maria"},
      {"lucia bianchi", "luca bianchi"},
      {"francesca", "francesco"},
  };
  // Needs at least 25 pairs here, counting the 15 worked cases toward a floor of 40.
  ASSERT_GE(pairs.size() + 15, 40u);
  for (const auto& [a, b] : pairs) {
    const double want = reference_ratio(a, b);
    const double got = token_set_ratio(a, b);
    EXPECT_EQ(json::format_float(got), json::format_float(want)) << a << " / " << b;
    EXPECT_EQ(rounded(got), rounded(want)) << a << " / " << b;
    // Prepared once, as the matcher does.
    EXPECT_EQ(token_set_ratio(TokenSet(a), TokenSet(b)), got);
  }
}

TEST(Lcs, BitParallelAgreesWithTheTableAcrossWordSizes) {
  // Deterministic pseudo-random texts of many lengths over a small alphabet.
  unsigned seed = 12345;
  // A fixed linear congruential sequence, so every run checks the same strings.
  const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 200; ++round) {
    std::u32string a;
    std::u32string b;
    // Lengths up to 199 cover empty texts, single blocks, and up to four blocks with partial
    // tails.
    const std::size_t na = next() % 200;
    const std::size_t nb = next() % 200;
    for (std::size_t i = 0; i < na; ++i) a.push_back(U'a' + (next() >> 16) % 4);
    // About one character in seven of b is è, which never occurs in a, so non-ASCII characters
    // that match nothing are exercised.
    for (std::size_t i = 0; i < nb; ++i) b.push_back((next() >> 16) % 7 == 0 ? U'\u00e8' : U'a' + (next() >> 16) % 4);
    ASSERT_EQ(lcs_length(a, b), reference_lcs(a, b)) << na << " x " << nb;
    // As one word each, through the ratio's own path for short patterns.
    const std::string x = text::encode(a);
    const std::string y = text::encode(b);
    ASSERT_EQ(json::format_float(token_set_ratio(x, y)), json::format_float(reference_ratio(x, y))) << x << " / " << y;
  }
}

}  // namespace
}  // namespace mirn::docpipe
