// Regular expressions with Unicode meaning for \d, \s, \w and \b (PCRE2 with
// UTF and UCP). A pattern compiles on first use, never at start-up, and every
// match runs under limits so that no input can hang a command.
// \s and \S also cover U+001C-U+001F, \Z is the very end and a multiline ^
// also matches after a final newline, as the engine's rules expect.
// Offsets are byte offsets into the UTF-8 subject. A subject that is not
// valid UTF-8 (or a pos inside a character) never matches: callers
// text::sanitize() what they read from files.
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

  explicit Regex(std::string pattern, unsigned flags = kNone);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // First match at or after pos.
  std::optional<Match> search(std::string_view subject, std::size_t pos = 0) const;
  // Match anchored at the start of the subject.
  std::optional<Match> match(std::string_view subject) const;
  // Match covering the whole subject.
  std::optional<Match> fullmatch(std::string_view subject) const;
  // Every non-overlapping match, left to right (Python's finditer).
  std::vector<Match> find_all(std::string_view subject) const;
  // Replaces matches (all when count is 0) with what fn returns.
  std::string sub(std::string_view subject, const std::function<std::string(const Match&)>& fn,
                  std::size_t count = 0) const;
  // Replaces matches with a fixed text (no group references).
  std::string sub(std::string_view subject, std::string_view replacement, std::size_t count = 0) const;
  // Python's re.split (no capture groups kept).
  std::vector<std::string> split(std::string_view subject) const;

  const std::string& pattern() const { return pattern_; }

 private:
  struct Compiled;
  const Compiled& compiled() const;
  std::optional<Match> run(std::string_view subject, std::size_t pos, unsigned options) const;
  // Matches left to right, at most max_count of them (all when 0).
  std::vector<Match> scan(std::string_view subject, std::size_t max_count) const;

  std::string pattern_;
  unsigned flags_;
  mutable std::unique_ptr<Compiled> compiled_;
};

}  // namespace mirn
