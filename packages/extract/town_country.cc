#include "extract/town_country.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "common/text.h"

namespace mirn::extract {
namespace {

constexpr std::string_view kCountries[] = {"Italy",  "Italia",    "USA",     "United States", "England",   "France",
                                           "Canada", "Australia", "Germany", "Switzerland",   "Argentina", "Brazil"};

// [A-ZÀ-Ü]: "À to Ü" is a code-point range, × included.
bool is_upper_start(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDC); }
// [A-Za-zÀ-ü]
bool is_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xFC); }
// Python's \w.
bool is_word(char32_t c) {
  if (c < 0x80) return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return text::is_alnum(c);
}
// [\w'À-ü-]: the letters of a capitalised word.
bool is_name_char(char32_t c) { return c == '\'' || c == '-' || (c >= 0xC0 && c <= 0xFC) || is_word(c); }
// [A-Za-zÀ-ü'-]: the letters of a comma part.
bool is_part_char(char32_t c) { return c == '\'' || c == '-' || is_letter(c); }
bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::vector<TownCountryMatch> run() {
    std::vector<TownCountryMatch> out;
    std::size_t i = 0;
    while (i < text_.size()) {
      if (!is_name_char(at(i))) {
        i = next(i);
        continue;
      }
      const std::size_t r = run_end(i, is_name_char);
      // Every start inside one run of name letters takes the whole rest of the
      // run as its first word, so they all succeed or fail together: only the
      // leftmost is worth trying.
      if (const std::optional<std::size_t> start = first_start(i, r)) {
        if (const std::optional<Tail> tail = words_from(r)) {
          out.push_back({*start, tail->town_end, tail->end});
          i = tail->end;
          continue;
        }
      }
      i = r;
    }
    return out;
  }

 private:
  struct Tail {
    std::size_t town_end;
    std::size_t end;
  };

  static constexpr std::uint32_t kUnknown = std::numeric_limits<std::uint32_t>::max();
  static constexpr std::uint32_t kNone = kUnknown - 1;

  char32_t at(std::size_t i) const {
    const auto byte = static_cast<unsigned char>(text_[i]);
    return byte < 0x80 ? byte : text::char_at(text_, i).code_point;
  }
  std::size_t next(std::size_t i) const {
    return static_cast<unsigned char>(text_[i]) < 0x80 ? i + 1 : i + text::char_at(text_, i).size;
  }
  char32_t before(std::size_t i) const {
    if (i == 0) return 0;
    std::size_t j = i - 1;
    while (j > 0 && (static_cast<unsigned char>(text_[j]) & 0xC0) == 0x80) --j;
    return at(j);
  }
  std::size_t run_end(std::size_t i, bool (*in_run)(char32_t)) const {
    while (i < text_.size() && in_run(at(i))) i = next(i);
    return i;
  }
  std::size_t skip_blanks(std::size_t i) const { return run_end(i, is_blank); }

  // The leftmost capitalised-word start in the run [i, r): an upper-case
  // letter not preceded by a letter, with one more letter of the run after it.
  std::optional<std::size_t> first_start(std::size_t i, std::size_t r) const {
    for (std::size_t p = i; p < r; p = next(p)) {
      if (is_upper_start(at(p)) && !is_letter(before(p)) && next(p) < r) return p;
    }
    return std::nullopt;
  }

  // Two leading words are tried before one, as the greedy pattern does.
  std::optional<Tail> words_from(std::size_t first_end) {
    const std::size_t j = skip_blanks(first_end);
    if (j > first_end && j < text_.size() && is_upper_start(at(j))) {
      const std::size_t second_end = run_end(next(j), is_name_char);
      if (second_end > next(j)) {
        if (const std::optional<std::size_t> end = country_after(second_end)) return Tail{second_end, *end};
      }
    }
    if (const std::optional<std::size_t> end = country_after(first_end)) return Tail{first_end, *end};
    return std::nullopt;
  }

  std::optional<std::size_t> country_after(std::size_t words_end) {
    const std::size_t k = skip_blanks(words_end);
    if (k >= text_.size() || text_[k] != ',') return std::nullopt;
    const std::uint32_t end = last_country(k);
    if (end == kNone) return std::nullopt;
    return end;
  }

  std::uint32_t country_at(std::size_t a) const {
    const std::string_view rest = text_.substr(a);
    for (const std::string_view country : kCountries) {
      if (rest.starts_with(country) && (country.size() == rest.size() || !is_word(at(a + country.size())))) {
        return static_cast<std::uint32_t>(a + country.size());
      }
    }
    return kNone;
  }

  // A part: letters, and further letters after blanks.
  std::size_t part_end(std::size_t a) const {
    std::size_t i = run_end(a, is_part_char);
    for (;;) {
      const std::size_t j = skip_blanks(i);
      if (j == i || j >= text_.size() || !is_part_char(at(j))) return i;
      i = run_end(j, is_part_char);
    }
  }

  // Where the match ends for a chain of parts that begins at this comma: after
  // the country of the last comma in the chain that is followed by one (the
  // greedy chain gives back parts until a country follows), kNone when none
  // is. Chains shared by many starts are walked once.
  std::uint32_t last_country(std::size_t comma) {
    if (memo_.empty()) memo_.assign(text_.size(), kUnknown);
    chain_.clear();
    std::uint32_t later = kNone;
    for (std::size_t c = comma;;) {
      if (memo_[c] != kUnknown) {
        later = memo_[c];
        break;
      }
      const std::size_t a = skip_blanks(c + 1);
      if (a >= text_.size() || !is_part_char(at(a))) {
        chain_.push_back({c, kNone});
        break;
      }
      chain_.push_back({c, country_at(a)});
      const std::size_t k = skip_blanks(part_end(a));
      if (k >= text_.size() || text_[k] != ',') break;
      c = k;
    }
    for (auto link = chain_.rbegin(); link != chain_.rend(); ++link) {
      if (later == kNone) later = link->country;
      memo_[link->comma] = later;
    }
    return later;
  }

  std::string_view text_;
  std::vector<std::uint32_t> memo_;  // by comma offset
  struct ChainLink {
    std::size_t comma;
    std::uint32_t country;
  };
  std::vector<ChainLink> chain_;
};

}  // namespace

std::vector<TownCountryMatch> find_town_country(std::string_view text) { return Scanner(text).run(); }

}  // namespace mirn::extract
