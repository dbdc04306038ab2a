// Word wrapping of help texts, as Python's textwrap does it for argparse.
#include <algorithm>

#include "common/args_internal.h"
#include "common/text.h"

namespace mirn::args::detail {
namespace {

bool is_word_char(char32_t c) { return c == U'_' || text::is_alnum(c); }        // \w
bool is_letter(char32_t c) { return is_word_char(c) && !text::is_decimal(c); }  // [^\d\W]
bool is_word_punct(char32_t c) {                                                // [\w!"'&.,?]
  return is_word_char(c) || c == U'!' || c == U'"' || c == U'\'' || c == U'&' || c == U'.' || c == U',' || c == U'?';
}

// A run of two or more '-' at i followed by a word character: its length, else 0.
std::size_t em_dash_at(const std::u32string& s, std::size_t i) {
  std::size_t end = i;
  while (end < s.size() && s[end] == U'-') ++end;
  return end - i >= 2 && end < s.size() && is_word_char(s[end]) ? end - i : 0;
}

// textwrap's chunks (TextWrapper.wordsep_re): blank runs, and words broken
// after hyphens between letters ("goof-", "ball") and around em-dashes.
std::vector<std::u32string> wrap_chunks(const std::u32string& s) {
  std::vector<std::u32string> chunks;
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t end = i;
    if (s[i] == U' ') {
      while (end < n && s[end] == U' ') ++end;
    } else if (const std::size_t dashes = i > 0 && is_word_punct(s[i - 1]) ? em_dash_at(s, i) : 0) {
      end = i + dashes;
    } else {
      for (std::size_t k = i + 1;; ++k) {
        // "-" after two letters (or letter, "-", letter), before letter, optional "-", letter.
        if (k < n && s[k] == U'-' &&
            ((k >= 2 && is_letter(s[k - 2]) && is_letter(s[k - 1])) ||
             (k >= 3 && is_letter(s[k - 3]) && s[k - 2] == U'-' && is_letter(s[k - 1]))) &&
            k + 1 < n && is_letter(s[k + 1]) &&
            ((k + 2 < n && is_letter(s[k + 2])) || (k + 3 < n && s[k + 2] == U'-' && is_letter(s[k + 3])))) {
          end = k + 1;
          break;
        }
        if (k == n || s[k] == U' ' || (is_word_punct(s[k - 1]) && em_dash_at(s, k) > 0)) {
          end = k;
          break;
        }
      }
    }
    chunks.push_back(s.substr(i, end - i));
    i = end;
  }
  return chunks;
}

bool is_blank_chunk(const std::u32string& chunk) {
  return std::all_of(chunk.begin(), chunk.end(), [](char32_t c) { return c == U' '; });
}

}  // namespace

// argparse's _split_lines / _fill_text: blank runs made single blanks, then
// textwrap.wrap (long words cut, at a hyphen where there is one).
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::u32string collapsed;
  for (char32_t c : text::decode(text)) {
    const bool blank = c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f';
    if (!blank) {
      collapsed.push_back(c);
    } else if (!collapsed.empty() && collapsed.back() != U' ') {
      collapsed.push_back(U' ');
    }
  }
  if (!collapsed.empty() && collapsed.back() == U' ') collapsed.pop_back();

  std::vector<std::u32string> chunks = wrap_chunks(collapsed);
  std::reverse(chunks.begin(), chunks.end());
  std::vector<std::string> lines;
  while (!chunks.empty()) {
    std::vector<std::u32string> line;
    std::size_t len = 0;
    if (is_blank_chunk(chunks.back()) && !lines.empty()) chunks.pop_back();
    while (!chunks.empty() && len + chunks.back().size() <= width) {
      len += chunks.back().size();
      line.push_back(std::move(chunks.back()));
      chunks.pop_back();
    }
    if (!chunks.empty() && chunks.back().size() > width) {
      // A word longer than a line: fill this one, cutting after its last
      // hyphen that fits when one has something other than hyphens before it.
      std::u32string& chunk = chunks.back();
      const std::size_t room = width < 1 ? 1 : width - len;
      std::size_t cut = room;
      if (chunk.size() > room && room > 0) {
        const std::size_t hyphen = chunk.rfind(U'-', room - 1);
        if (hyphen != std::u32string::npos && hyphen > 0 && chunk.find_first_not_of(U'-') < hyphen) {
          cut = hyphen + 1;
        }
      }
      line.push_back(chunk.substr(0, cut));
      chunk.erase(0, cut);
    }
    if (!line.empty() && is_blank_chunk(line.back())) line.pop_back();
    if (!line.empty()) {
      std::u32string joined;
      for (const std::u32string& piece : line) joined += piece;
      lines.push_back(text::encode(joined));
    }
  }
  return lines;
}

}  // namespace mirn::args::detail
