// How the scrub and the leak scan read the text of a tree. Both look for
// identity numbers, private-note marks and names in one reading, so that
// what the scan would find the scrub has taken out first: compatibility
// forms decomposed (a full-width digit is a digit), marks and invisible
// characters (zero-width spaces, joiners, format controls) removed, every
// dash (the minus sign too) as "-", every space as " ", case folded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mirn::share {

// A text in that reading; each byte knows the source character it came from.
struct Folded {
  std::string text;
  std::vector<std::uint32_t> from;  // per byte: where its source character starts
  std::vector<std::uint32_t> to;    // per byte: where that character ends
};

Folded fold(std::string_view text);

// A full identity number or codice fiscale, in byte offsets of the text it
// was found in.
struct IdentityMatch {
  struct Char {
    std::size_t offset;
    std::size_t size;
    std::size_t folded;  // how many characters it reads as
  };
  bool codice_fiscale = false;
  std::size_t begin = 0;
  std::size_t end = 0;
  // The characters that make it up: a number's digits, a codice fiscale's
  // letters and digits. Separators between them are not listed.
  std::vector<Char> chars;
};

// In the reading above: three digits, any run of separators ("-", white
// space, ".", "/", "_", ":", ","), two digits, separators, four digits, or
// nine digits in a row, touching no further digit (a letter may touch it);
// and the sixteen characters of a codice fiscale, blanks allowed between
// them. Left to right, never overlapping.
std::vector<IdentityMatch> find_identity_numbers(std::string_view text);

// A text that says "Do not publish", in any case and spacing.
bool marked_do_not_publish(std::string_view text);

// The reading without any white space: how a secret identifier is looked
// for, so that blanks or line breaks put into it do not hide it.
std::string compact_reading(std::string_view text);

// The name parts of living people, for telling whether a text names one:
// words of two or more characters with a letter in them, compared in the
// reading above.
class LivingNames {
 public:
  void add(std::string_view text);
  bool named_in(std::string_view text) const;
  bool empty() const { return words_.empty(); }

 private:
  std::unordered_set<std::string> words_;
  // Bits by word hash: most words of a text are no name, and pass on a look here.
  std::array<std::uint64_t, 1024> filter_{};
};

// Why the scrub cannot read a text, or nothing: a NUL byte marks text in
// UTF-16 or UTF-32 (or no text at all), whose lines, tags and numbers the
// scrub would not see.
std::optional<std::string> unreadable_tree(std::string_view text);

}  // namespace mirn::share
