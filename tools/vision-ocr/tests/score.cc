/*
 * Counts the character errors of a hypothesis against a reference: Levenshtein distance over code
 * points, after both pass through comparable().
 */
#include "score.h"

#include <algorithm>
#include <vector>

#include "common/text.h"

namespace mirn::vision_ocr {

std::u32string comparable(std::string_view text) {
  return text::decode(text::join(text::split_ws(text::nfc(text)), " "));
}

Score score(std::string_view reference, std::string_view hypothesis) {
  const std::u32string a = comparable(reference), b = comparable(hypothesis);
  // Levenshtein distance, one row at a time.
  std::vector<std::size_t> row(b.size() + 1);
  // row[j] starts as the cost of building b's first j code points from nothing.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal holds the previous row's value at j-1 before it is overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  // For example, "cat" against "cut" gives distance 1 over length 3.
  return {row[b.size()], a.size()};
}

}  // namespace mirn::vision_ocr
