#include "docpipe/names.h"

#include <algorithm>
#include <vector>

#include "common/text.h"

namespace mirn::docpipe {
namespace {

constexpr std::string_view kParticles[] = {"e",     "da",    "de",    "di",    "ed",     "fu",
                                           "dei",   "del",   "van",   "von",   "nata",   "nato",
                                           "degli", "della", "delle", "dello", "figlia", "figlio"};

bool is_particle(std::string_view word) {
  return std::find(std::begin(kParticles), std::end(kParticles), word) != std::end(kParticles);
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The same words for ASCII text, which has no marks to strip and whose case
// needs no tables: trees are normalised a name at a time.
std::string normalize_ascii(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::string word;
  const auto flush = [&] {
    if (!word.empty() && !is_particle(word)) {
      if (!out.empty()) out.push_back(' ');
      out += word;
    }
    word.clear();
  };
  for (const char c : raw) {
    if (c >= 'A' && c <= 'Z') {
      word.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word.push_back(c);
    } else {
      flush();
    }
  }
  flush();
  return out;
}

}  // namespace

std::string normalize_italian_name(std::string_view raw) {
  if (is_ascii(raw)) return normalize_ascii(raw);
  std::string s = text::strip(raw);
  std::replace(s.begin(), s.end(), '/', ' ');
  const std::string lowered = text::lower(text::strip_marks(s));
  // Only a-z and 0-9 survive; apostrophes and hyphens split words.
  std::string kept;
  kept.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size();) {
    const text::Char c = text::char_at(lowered, i);
    const char32_t cp = c.code_point;
    if ((cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9')) {
      kept.push_back(static_cast<char>(cp));
    } else {
      kept.push_back(' ');  // white space stays a separator, all else becomes one
    }
    i += c.size;
  }
  std::vector<std::string> words;
  for (std::string& word : text::split_ws(kept)) {
    if (!is_particle(word)) words.push_back(std::move(word));
  }
  return text::join(words, " ");
}

}  // namespace mirn::docpipe
