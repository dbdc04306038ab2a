/*
 * Checks text bound for a shared site by first building a "reading" of it: pure-ASCII text is used
 * as it stands, and any other text is folded into lower case with dashes and spaces unified, marks
 * stripped and invisible characters dropped, while every folded byte keeps the source byte range
 * it came from. The identity-number search, the do-not-publish mark, the compact form and the
 * living-name words all run over that reading, and matches are mapped back to source offsets
 * through Reading::from and Reading::to. Cheap ASCII pre-scans return early before any folding or
 * regex work when a line cannot match. LivingNames keeps a word set with a 64-bit-per-slot bitmap
 * in front of it.
 */
#include "share/reading.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "common/regex.h"
#include "common/text.h"

namespace mirn::share {
namespace {

bool all_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Only A to Z change; bytes at or above 0x80 pass through, so UTF-8 sequences are left intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// What one character outside ASCII reads as; remembered, since a tree
// repeats its few accented letters on every line.
const std::string& folded_char(char32_t c) {
  // thread_local gives each thread its own cache without locking; it grows by one entry per
  // distinct code point seen.
  thread_local std::unordered_map<char32_t, std::string> known;
  const auto found = known.find(c);
  if (found != known.end()) return found->second;
  std::string out;
  if (text::is_dash(c)) {
    out = "-";
  } else if (text::is_space(c)) {
    out = " ";
  } else if (!text::is_invisible(c)) {
    // Decomposed first and last: a folded letter may decompose further.
    const std::string once = text::strip_marks(text::casefold(text::strip_marks(text::encode(std::u32string(1, c)))));
    for (const char32_t d : text::decode(once)) {
      if (text::is_dash(d)) {
        out += '-';
      } else if (text::is_space(d)) {
        out += ' ';
      } else if (!text::is_invisible(d)) {
        text::append_utf8(out, d);
      }
    }
  }
  // unordered_map keeps references to its elements valid across rehashing, so the returned
  // reference stays usable as the cache grows.
  return known.emplace(c, std::move(out)).first->second;
}

const Regex& folded_number_re() {
  // Three, two and four digits with optional separators between the groups, and no digit directly
  // before or after: "123-45-6789" and "123456789" match, but a ten-digit "1234567890" does not.
  static const Regex re(R"((?<!\d)\d{3}[\s\-._/:,]*\d{2}[\s\-._/:,]*\d{4}(?!\d))");
  return re;
}
const Regex& folded_codice_re() {
  // Six letters, two digits, a letter, two digits, a letter, three digits and a letter, sixteen in
  // all, with spaces allowed between any two and case ignored.
  static const Regex re(R"(\b[a-z](?:\s*[a-z]){5}(?:\s*\d){2}\s*[a-z](?:\s*\d){2}\s*[a-z](?:\s*\d){3}\s*[a-z]\b)",
                        Regex::kIgnoreCase);
  return re;
}
const Regex& do_not_publish_re() {
  // Matches "do not publish", "do_not_publish", "DoNotPublish" and "do-not-publish".
  static const Regex re(R"(do[\s_\-]*not[\s_\-]*publish)", Regex::kIgnoreCase);
  return re;
}

// A text in the reading: ASCII as it stands (the patterns ignore case),
// anything else folded.
class Reading {
 public:
  // source_ is a view, so the caller's text must outlive the Reading; ASCII text is not lowered
  // because every pattern run on it ignores case.
  explicit Reading(std::string_view text) : ascii_(all_ascii(text)), source_(text) {
    if (!ascii_) folded_ = fold(text);
  }
  std::string_view text() const { return ascii_ ? source_ : std::string_view(folded_.text); }
  // from gives the first source byte of the character a reading byte came from, and to gives one
  // past its last; for ASCII text both are the identity and the next byte.
  std::size_t from(std::size_t at) const { return ascii_ ? at : folded_.from[at]; }
  std::size_t to(std::size_t at) const { return ascii_ ? at + 1 : folded_.to[at]; }

 private:
  bool ascii_;
  std::string_view source_;
  Folded folded_;
};

// The span runs from the source start of the match's first byte to the source end of its last
// byte; chars lists each source character that gave digits (or letters and digits for a codice
// fiscale), and a source character that folds to several counted bytes is merged into one entry
// whose folded count grows.
IdentityMatch identity_match(const Reading& reading, const Regex::Match& m, bool codice_fiscale) {
  IdentityMatch match{
      .codice_fiscale = codice_fiscale, .begin = reading.from(m.start()), .end = reading.to(m.end() - 1)};
  const std::string_view text = reading.text();
  for (std::size_t j = m.start(); j < m.end();) {
    const text::Char c = text::char_at(text, j);
    const bool part = codice_fiscale ? text::is_alnum(c.code_point) : text::is_decimal(c.code_point);
    if (part) {
      const std::size_t source = reading.from(j);
      if (!match.chars.empty() && match.chars.back().offset == source) {
        ++match.chars.back().folded;
      } else {
        match.chars.push_back({source, reading.to(j) - source, 1});
      }
    }
    j += c.size;
  }
  return match;
}

// ASCII letters and digits are tested directly, avoiding a text:: call for the common case.
bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return text::is_alnum(c);
}

// One run of letters and digits of a text in the reading.
struct ReadingWord {
  std::string_view text;  // the reading, in which the word stands at [begin, end)
  std::size_t begin = 0;
  std::size_t end = 0;
  // chars counts code points; letter becomes true once any character is not a decimal digit.
  std::size_t chars = 0;
  bool letter = false;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the word in lower case

  // Only ASCII needs lowering here, since non-ASCII text is already folded; the bytes lowered are
  // the same bytes the hash was built from.
  std::string lowered() const {
    std::string out(text.substr(begin, end - begin));
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
};

// Calls on_word(word) for every word of a text; stops at the first call
// that returns true, and returns whether one did. A word is handed on
// without being copied.
template <class OnWord>
bool for_each_reading_word(std::string_view text, OnWord&& on_word) {
  const Reading reading(text);
  const std::string_view folded = reading.text();
  ReadingWord word{.text = folded};
  // Hands on the current word, if it holds any character, and starts the next one just after the
  // separator, so runs of separators produce no calls.
  const auto flush = [&](std::size_t at) {
    const bool stop = word.chars > 0 && on_word(word);
    word = ReadingWord{.text = folded, .begin = at};
    return stop;
  };
  for (std::size_t i = 0; i < folded.size();) {
    const auto b = static_cast<unsigned char>(folded[i]);
    char32_t c = b;
    std::size_t size = 1;
    if (b >= 0x80) {
      const text::Char ch = text::char_at(folded, i);
      c = ch.code_point;
      size = ch.size;
    }
    if (is_word_char(c)) {
      for (std::size_t k = i; k < i + size; ++k) {
        // Hashes the same lowered bytes that lowered() returns, so equal words always hash equal.
        word.hash = (word.hash ^ static_cast<unsigned char>(ascii_lower(folded[k]))) * 1099511628211ull;
      }
      word.end = i + size;
      ++word.chars;
      word.letter |= !text::is_decimal(c);
    } else if (flush(i + size)) {
      return true;
    }
    i += size;
  }
  return flush(folded.size());
}

}  // namespace

// Each ASCII byte maps one to one; each other character is replaced by its folded bytes, all
// mapped to the character's whole source range. For example, "É" at offset 0 (two bytes) becomes
// "e" with from [0] and to [2], and a character that folds to nothing adds no bytes.
Folded fold(std::string_view text) {
  Folded out;
  out.text.reserve(text.size());
  out.from.reserve(text.size());
  out.to.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.text += ascii_lower(static_cast<char>(b));
      out.from.push_back(static_cast<std::uint32_t>(i));
      out.to.push_back(static_cast<std::uint32_t>(i + 1));
      ++i;
      continue;
    }
    const text::Char c = text::char_at(text, i);
    for (const char byte : folded_char(c.code_point)) {
      out.text += byte;
      out.from.push_back(static_cast<std::uint32_t>(i));
      out.to.push_back(static_cast<std::uint32_t>(i + c.size));
    }
    i += c.size;
  }
  return out;
}

std::vector<IdentityMatch> find_identity_numbers(std::string_view text) {
  // Without a byte outside ASCII, a number needs nine ASCII digits and a
  // codice fiscale seven; most lines have fewer.
  std::size_t digits = 0;
  unsigned char high = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Unsigned wraparound makes this true only for '0' to '9'; OR-ing every byte leaves high below
    // 0x80 only when all bytes are ASCII.
    digits += static_cast<unsigned char>(b - '0') < 10;
    high |= b;
  }
  const bool ascii = high < 0x80;
  if (ascii && digits < 7) return {};
  const auto letters = [&] {
    // (c | 0x20) lowers an ASCII letter, so this counts letters of either case; it runs only for
    // ASCII text, because the || below short-circuits.
    return std::count_if(text.begin(), text.end(),
                         [](char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; });
  };
  const bool may_number = !ascii || digits >= 9;
  const bool may_codice = !ascii || letters() >= 9;
  if (!may_number && !may_codice) return {};
  const Reading reading(text);
  std::vector<IdentityMatch> found;
  if (may_number) {
    for (const Regex::Match& m : folded_number_re().find_all(reading.text()))
      found.push_back(identity_match(reading, m, false));
  }
  // Only the number matches are checked for overlap; a codice fiscale that overlaps one of them,
  // as a half-open source range, is dropped.
  const std::size_t numbers = found.size();
  if (!may_codice) return found;
  for (const Regex::Match& m : folded_codice_re().find_all(reading.text())) {
    IdentityMatch cf = identity_match(reading, m, true);
    const bool overlaps = std::any_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(numbers),
                                      [&](const IdentityMatch& n) { return n.begin < cf.end && cf.begin < n.end; });
    if (!overlaps) found.push_back(std::move(cf));
  }
  // Results are returned in source order across both kinds.
  std::sort(found.begin(), found.end(),
            [](const IdentityMatch& a, const IdentityMatch& b) { return a.begin < b.begin; });
  return found;
}

// Non-ASCII text always goes through the fold, since folding may turn other characters into
// "publish".
bool marked_do_not_publish(std::string_view text) {
  // In ASCII the mark holds "publish" as it stands; most notes do not.
  if (all_ascii(text)) {
    bool publish = false;
    for (std::size_t i = 0; i + 7 <= text.size() && !publish; ++i) {
      publish = (text[i] | 0x20) == 'p' && (text[i + 1] | 0x20) == 'u' && (text[i + 2] | 0x20) == 'b' &&
                (text[i + 3] | 0x20) == 'l' && (text[i + 4] | 0x20) == 'i' && (text[i + 5] | 0x20) == 's' &&
                (text[i + 6] | 0x20) == 'h';
    }
    if (!publish) return false;
  }
  const Reading reading(text);
  return do_not_publish_re().search(reading.text()).has_value();
}

std::string compact_reading(std::string_view text) {
  const Reading reading(text);
  std::string out;
  for (const char c : reading.text()) {
    const auto b = static_cast<unsigned char>(c);
    // Drops ASCII whitespace and the 0x1C to 0x1F separators, so "Do Not\tPublish" becomes
    // "donotpublish".
    if ((b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x20)) continue;
    out += ascii_lower(c);
  }
  return out;
}

// Keeps words of at least two characters that hold a letter, storing each lowered word and setting
// one filter bit, with slot hash>>6 modulo the filter size and bit hash&63; the callback always
// returns false so every word is seen.
void LivingNames::add(std::string_view text) {
  for_each_reading_word(text, [&](const ReadingWord& word) {
    if (word.chars >= 2 && word.letter) {
      words_.insert(word.lowered());
      filter_[(word.hash >> 6) % filter_.size()] |= std::uint64_t{1} << (word.hash & 63);
    }
    return false;
  });
}

// An unset bit means the word was never added, so words_ is consulted only when the bit is set; a
// set bit alone may come from a different word.
bool LivingNames::named_in(std::string_view text) const {
  if (words_.empty()) return false;
  return for_each_reading_word(text, [&](const ReadingWord& word) {
    if (word.chars < 2 || (filter_[(word.hash >> 6) % filter_.size()] & (std::uint64_t{1} << (word.hash & 63))) == 0)
      return false;
    return words_.contains(word.lowered());
  });
}

// Reports the offset of the first NUL byte; for example, "0 HEAD" saved in UTF-16LE begins "0\0",
// which gives offset 1.
std::optional<std::string> unreadable_tree(std::string_view text) {
  const void* nul = std::memchr(text.data(), 0, text.size());
  if (nul == nullptr) return std::nullopt;
  const auto offset = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
  return "NUL byte at offset " + std::to_string(offset) +
         " (a tree in UTF-16 or UTF-32, or not text at all): save it as UTF-8 GEDCOM";
}

}  // namespace mirn::share
