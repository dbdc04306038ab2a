/*
 * Scores two texts from 0 to 100 by their word sets. The constructor splits at white space,
 * decodes to code points, sorts and drops duplicates, and token_set_ratio walks both sorted lists
 * once into common words and each side's leftovers. The score is the best of three normalised
 * Indel similarities built from those groups, with the distance taken from the longest common
 * subsequence. The LCS uses a bit-parallel scan: one 64-bit word when the joined pattern fits,
 * otherwise a multi-word version over joined strings. Words holds pointers into the TokenSets'
 * vectors, so those sets must outlive each call.
 */
#include "docpipe/token_set.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "common/text.h"

namespace mirn::docpipe {
namespace {

using Words = std::vector<const std::u32string*>;

// The length of words joined with single blanks.
std::size_t joined_length(const Words& words) {
  // One blank fewer than the number of words; an empty list gives 0, not an underflowed size.
  std::size_t n = words.empty() ? 0 : words.size() - 1;
  for (const std::u32string* w : words) n += w->size();
  return n;
}

// Calls f for each character of the words joined with single blanks.
template <class F>
void each_char(const Words& words, F&& f) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) f(U' ');
    for (const char32_t c : *words[i]) f(c);
  }
}

// Bit-parallel LCS (Hyyrö): bit i of V is cleared once pattern character i
// is matched; the count of cleared bits is the LCS. One machine word holds
// patterns up to 64 characters.
std::size_t lcs_short(const Words& pattern, std::size_t m, const Words& text) {
  // Match masks use a direct table for ASCII and a short list for other code points. At most 64
  // pattern characters means at most 64 distinct ones, so other cannot overflow.
  std::array<std::uint64_t, 128> ascii{};
  std::array<std::pair<char32_t, std::uint64_t>, 64> other{};
  std::size_t others = 0;
  std::size_t bit = 0;
  each_char(pattern, [&](char32_t c) {
    // Bit positions follow the joined pattern, blanks included, so bit ends at m when m is
    // joined_length(pattern).
    const std::uint64_t mask = std::uint64_t{1} << bit++;
    if (c < 128) {
      ascii[c] |= mask;
      return;
    }
    for (std::size_t k = 0; k < others; ++k) {
      if (other[k].first == c) {
        other[k].second |= mask;
        return;
      }
    }
    other[others++] = {c, mask};
  });
  // Shifting by 64 is undefined, so a full 64-character pattern sets every bit directly.
  const std::uint64_t used = m == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << m) - 1;
  std::uint64_t v = used;
  each_char(text, [&](char32_t c) {
    std::uint64_t match = 0;
    if (c < 128) {
      match = ascii[c];
    } else {
      for (std::size_t k = 0; k < others; ++k) {
        // Each code point sits in other once, so the scan without a break still finds its single
        // mask; an absent one leaves match at 0.
        if (other[k].first == c) match = other[k].second;
      }
    }
    const std::uint64_t u = v & match;
    // Because u is a subset of v, v - u only clears bits. The & used drops any carry that runs
    // past bit m-1.
    v = ((v + u) | (v - u)) & used;
  });
  return m - static_cast<std::size_t>(__builtin_popcountll(v));
}

// The same over as many words as the pattern needs, the addition carried.
std::size_t lcs_long(std::u32string_view pattern, std::u32string_view text) {
  // Blocks of 64 pattern characters: a 70-character pattern needs two, with six bits used in the
  // last.
  const std::size_t blocks = (pattern.size() + 63) / 64;
  std::unordered_map<char32_t, std::vector<std::uint64_t>> masks;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    std::vector<std::uint64_t>& mask = masks[pattern[i]];
    mask.resize(blocks);
    mask[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  std::vector<std::uint64_t> v(blocks, ~std::uint64_t{0});
  const std::size_t tail = pattern.size() % 64;
  // Bits above the pattern length start cleared and are cleared again after every step, so they
  // never count as unmatched.
  if (tail != 0) v.back() = (std::uint64_t{1} << tail) - 1;
  for (const char32_t c : text) {
    const auto found = masks.find(c);
    // A character absent from the pattern gives u = 0, and (v + 0) | (v - 0) leaves v unchanged,
    // so skipping it is exact.
    if (found == masks.end()) continue;
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < blocks; ++w) {
      const std::uint64_t u = v[w] & found->second[w];
      const std::uint64_t sum = v[w] + u;
      const std::uint64_t with_carry = sum + carry;
      // A block carries out when either addition wraps, and that carry feeds the next block's sum.
      // The subtraction needs no borrow because u holds only bits set in v.
      carry = (sum < v[w] || with_carry < sum) ? 1 : 0;
      v[w] = with_carry | (v[w] - u);
    }
    if (tail != 0) v.back() &= (std::uint64_t{1} << tail) - 1;
  }
  std::size_t unmatched = 0;
  for (const std::uint64_t word : v) unmatched += static_cast<std::size_t>(__builtin_popcountll(word));
  return pattern.size() - unmatched;
}

std::u32string joined(const Words& words) {
  std::u32string out;
  each_char(words, [&](char32_t c) { out.push_back(c); });
  return out;
}

// a_len is a's joined length. Up to 64 the pattern is scanned without building strings; above that
// both sides are joined and lcs_length makes the shorter one the pattern.
std::size_t lcs(const Words& a, std::size_t a_len, const Words& b) {
  if (a_len == 0) return 0;
  if (a_len <= 64) return lcs_short(a, a_len, b);
  return lcs_length(joined(a), joined(b));
}

// Similarity percent for an Indel distance over the sum of two lengths. Callers never pass a zero
// sum, because both sets are non-empty.
double norm(std::size_t dist, std::size_t lensum) {
  return 100.0 - (100.0 * static_cast<double>(dist)) / static_cast<double>(lensum);
}

}  // namespace

TokenSet::TokenSet(std::string_view text) {
  // Words are decoded to code points so that lengths and the LCS count characters. Sorting then
  // orders them by code point, and unique keeps one copy of each repeated word.
  for (const std::string& word : text::split_ws(text)) tokens_.push_back(text::decode(word));
  std::sort(tokens_.begin(), tokens_.end());
  tokens_.erase(std::unique(tokens_.begin(), tokens_.end()), tokens_.end());
}

std::size_t lcs_length(std::u32string_view a, std::u32string_view b) {
  // The shorter text becomes the pattern, which needs fewer blocks.
  if (a.size() > b.size()) std::swap(a, b);
  if (a.empty()) return 0;
  return lcs_long(a, b);
}

double token_set_ratio(const TokenSet& a, const TokenSet& b) {
  // A text with no words scores 0, even against another empty text.
  if (a.empty() || b.empty()) return 0.0;
  // Both lists are sorted: one walk splits them into common words and the rest.
  Words common;
  Words only_a;
  Words only_b;
  const auto& ta = a.tokens();
  const auto& tb = b.tokens();
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < ta.size() || j < tb.size()) {
    if (j == tb.size() || (i < ta.size() && ta[i] < tb[j])) {
      only_a.push_back(&ta[i++]);
    } else if (i == ta.size() || tb[j] < ta[i]) {
      only_b.push_back(&tb[j++]);
    } else {
      common.push_back(&ta[i++]);
      ++j;
    }
  }
  // A shared word with one set inside the other scores 100, as with "rossi" against "marco rossi".
  if (!common.empty() && (only_a.empty() || only_b.empty())) return 100.0;

  const std::size_t s = joined_length(common);
  const std::size_t la_rest = joined_length(only_a);
  const std::size_t lb_rest = joined_length(only_b);
  // The common words joined with each side's rest, with a joining blank only when there are common
  // words.
  const std::size_t la = s > 0 ? s + 1 + la_rest : la_rest;
  const std::size_t lb = s > 0 ? s + 1 + lb_rest : lb_rest;
  // Indel distance of the two rests: every character outside their LCS is inserted or deleted.
  const std::size_t dist = la_rest + lb_rest - 2 * lcs(only_a, la_rest, only_b);
  const double rest = norm(dist, la + lb);
  if (s == 0) return rest;
  // For "giuseppe verdi" against "giuseppa verdi": s = 5, the rests are 8 long each with LCS 7, so
  // dist = 2 and la = lb = 14. That gives rest = 100 - 200/28 = 92.857. The common words against
  // each full side give 100 - 900/19 = 52.6, so 92.857 wins.
  return std::max({rest, norm(1 + la_rest, s + la), norm(1 + lb_rest, s + lb)});
}

// Builds both sets anew on every call.
double token_set_ratio(std::string_view a, std::string_view b) { return token_set_ratio(TokenSet(a), TokenSet(b)); }

}  // namespace mirn::docpipe
