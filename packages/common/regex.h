// Regular expressions with Unicode meaning for \d, \s, \w and \b (PCRE2 with
// UTF and UCP). A pattern compiles on first use, never at start-up.
// \s and \S also cover U+001C-U+001F, \Z is the very end and a multiline ^
// also matches after a final newline, as Python's re does.
// Offsets are byte offsets into the UTF-8 subject. A subject that is not
// valid UTF-8 (or a pos inside a character) never matches: callers
// text::sanitize() what they read from files.
// Work is bounded: one search (or one scan of find_all, sub, split) may spend
// only a fixed budget of backtracking across all its starting positions and
// 16 MiB of heap; past either it finds nothing more, as if there were no
// match. The bound counts backtracking steps, not the characters that one
// repeat runs over, so a pattern that runs over the rest of a long line from
// every start may still cost time in proportion to the square of its length:
// every pattern needs a test over long adversarial text.
// A pattern that does not compile throws std::logic_error on first use.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn {

class Regex {
 public:
  enum Flags : unsigned {
    kNone = 0,
    kIgnoreCase = 1u << 0,
    kMultiline = 1u << 1,
    kDotAll = 1u << 2,
    kVerbose = 1u << 3,
  };

  class Match {
   public:
    std::string_view group(std::size_t i = 0) const;
    std::string_view group(std::string_view name) const;
    bool matched(std::size_t i) const;
    std::size_t start(std::size_t i = 0) const;
    std::size_t end(std::size_t i = 0) const;
    std::size_t size() const { return spans_.size(); }  // groups + 1

   private:
    friend class Regex;
    std::string_view subject_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;  // npos when unset
    const Regex* re_ = nullptr;
  };

  // A subject whose UTF-8 is checked once, for many searches over one text.
  // It views the text; the text must outlive it and every Match from it.
  class Subject {
   public:
    // Implicit: any text may stand where a subject is asked for.
    Subject(std::string_view text);
    Subject(const std::string& text) : Subject(std::string_view(text)) {}
    Subject(const char* text) : Subject(std::string_view(text)) {}
    std::string_view text() const { return text_; }
    bool valid_utf8() const { return valid_; }

   private:
    std::string_view text_;
    bool valid_;
  };

  explicit Regex(std::string pattern, unsigned flags = kNone);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // First match at or after pos.
  std::optional<Match> search(const Subject& subject, std::size_t pos = 0) const;
  // Match anchored at pos (lookbehinds see the text before it).
  std::optional<Match> match(const Subject& subject, std::size_t pos = 0) const;
  // Match covering the whole subject.
  std::optional<Match> fullmatch(const Subject& subject) const;
  // Every non-overlapping match, left to right (Python's finditer).
  std::vector<Match> find_all(const Subject& subject) const;
  // Replaces matches (all when count is 0) with what fn returns.
  std::string sub(const Subject& subject, const std::function<std::string(const Match&)>& fn,
                  std::size_t count = 0) const;
  // Replaces matches with a fixed text (no group references).
  std::string sub(const Subject& subject, std::string_view replacement, std::size_t count = 0) const;
  // Python's re.split (no capture groups kept).
  std::vector<std::string> split(const Subject& subject) const;

  const std::string& pattern() const { return pattern_; }

 private:
  struct Compiled;
  class Run;
  const Compiled& compiled() const;
  std::optional<Match> first(const Subject& subject, std::size_t pos, unsigned options) const;
  // Matches left to right, at most max_count of them (all when 0).
  std::vector<Match> scan(const Subject& subject, std::size_t max_count) const;

  std::string pattern_;
  unsigned flags_;
  mutable std::unique_ptr<Compiled> compiled_;
};

}  // namespace mirn
