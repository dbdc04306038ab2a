// The token-set similarity ratio (0 to 100) with which recognised names are
// scored against the tree: word sets compared by their common words and the
// Indel distance of the words left over, with no processing of the texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirn::docpipe {

// A text split at white space into its distinct words in code-point order,
// prepared once for many comparisons.
class TokenSet {
 public:
  explicit TokenSet(std::string_view text);
  const std::vector<std::u32string>& tokens() const { return tokens_; }
  bool empty() const { return tokens_.empty(); }

 private:
  std::vector<std::u32string> tokens_;
};

double token_set_ratio(const TokenSet& a, const TokenSet& b);
double token_set_ratio(std::string_view a, std::string_view b);

// The longest common subsequence of two texts' code points.
std::size_t lcs_length(std::u32string_view a, std::u32string_view b);

}  // namespace mirn::docpipe
