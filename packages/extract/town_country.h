// The town-and-country pattern of pasted results: one or two capitalised
// words, any number of further comma parts, then a comma and a country
// ("Castellaneta, Taranto, Italy"), all on one line. Written as a scanner
// rather than a regular expression: a comma chain is walked once, however
// many capitalised words lead into it, so a long line costs its length, not
// its square.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace mirn::extract {

// Byte offsets: the leading words are text[town_begin, town_end), and the
// match ends after the country at `end`.
struct TownCountryMatch {
  std::size_t town_begin = 0;
  std::size_t town_end = 0;
  std::size_t end = 0;

  bool operator==(const TownCountryMatch&) const = default;
};

// Every match, left to right and without overlap, exactly as a search with
// this regular expression (Python's meaning of \w and \b) would find them:
//   (?<![A-Za-zÀ-ü])([A-ZÀ-Ü][\w'À-ü-]+(?:[ \t]+[A-ZÀ-Ü][\w'À-ü-]+)?)
//   (?:[ \t]*,[ \t]*[A-Za-zÀ-ü'-]+(?:[ \t]+[A-Za-zÀ-ü'-]+)*)*
//   [ \t]*,[ \t]*(?:Italy|Italia|USA|United States|England|France|Canada|
//                  Australia|Germany|Switzerland|Argentina|Brazil)\b
// text must be valid UTF-8 and shorter than 4 GiB (offsets of the comma
// chains are kept in 32 bits; the paste parser reads 1 MiB).
std::vector<TownCountryMatch> find_town_country(std::string_view text);

}  // namespace mirn::extract
