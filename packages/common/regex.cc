#include "common/regex.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "common/literal.h"
#include "common/text.h"

namespace mirn {
namespace {

// Backtracking steps that one starting position may take before the run
// watches it: a plain attempt of an engine pattern takes under a dozen.
constexpr uint32_t kAttemptSteps = 100;
// Backtracking steps of one whole search or scan, across every starting
// position that needed more than kAttemptSteps: some 50 ms of work.
constexpr uint32_t kSearchSteps = 5'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;
constexpr uint32_t kHeapLimitKiB = 16 * 1024;

constexpr std::string_view kExtraSpaces = "\\x{1c}-\\x{1f}";

bool starts_with_at(std::string_view s, std::size_t i, std::string_view what) {
  return s.substr(i, what.size()) == what;
}

// Copies the character class that starts at pattern[i] ('['), adding the
// extra spaces after every \s in it; returns the index past the class.
std::size_t copy_class(std::string_view pattern, std::size_t i, std::string& out) {
  out += pattern[i++];
  if (i < pattern.size() && pattern[i] == '^') out += pattern[i++];
  if (i < pattern.size() && pattern[i] == ']') out += pattern[i++];  // a leading ']' is literal
  while (i < pattern.size() && pattern[i] != ']') {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      out += pattern.substr(i, 2);
      if (pattern[i + 1] == 's') out += kExtraSpaces;
      i += 2;
    } else if (starts_with_at(pattern, i, "[:")) {
      const std::size_t close = pattern.find(":]", i + 2);
      const std::size_t stop = close == std::string_view::npos ? i + 1 : close + 2;
      out += pattern.substr(i, stop - i);
      i = stop;
    } else {
      out += pattern[i++];
    }
  }
  if (i < pattern.size()) out += pattern[i++];
  return i;
}

// Copies the escape at pattern[i] ('\'), giving \s and \S the extra spaces
// and \Z its meaning of "the very end"; returns the index past it.
std::size_t copy_escape(std::string_view pattern, std::size_t i, std::string& out) {
  if (i + 1 == pattern.size()) {
    out += pattern[i];
    return i + 1;
  }
  switch (pattern[i + 1]) {
    case 's':
      out += "[\\s";
      out += kExtraSpaces;
      out += ']';
      break;
    case 'S':
      out += "[^\\s";
      out += kExtraSpaces;
      out += ']';
      break;
    case 'Z':
      out += "\\z";
      break;
    default:
      out += pattern.substr(i, 2);
  }
  return i + 2;
}

// Python's \s covers U+001C-U+001F, PCRE2's does not; Python's \Z is PCRE2's \z.
std::string rewrite_pattern(std::string_view pattern, bool verbose) {
  std::string out;
  out.reserve(pattern.size() + 16);
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\\') {
      i = copy_escape(pattern, i, out);
    } else if (c == '[') {
      i = copy_class(pattern, i, out);
    } else if (verbose && c == '#') {
      const std::size_t stop = std::min(pattern.find('\n', i), pattern.size());
      out += pattern.substr(i, stop - i);
      i = stop;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

uint32_t compile_options(unsigned flags) {
  // ALT_CIRCUMFLEX: in multiline mode ^ also matches after a final newline.
  // USE_OFFSET_LIMIT: a run finds the attempt that ran out of steps by
  // limiting where attempts may start.
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_CIRCUMFLEX | PCRE2_USE_OFFSET_LIMIT;
  if (flags & Regex::kIgnoreCase) options |= PCRE2_CASELESS;
  if (flags & Regex::kMultiline) options |= PCRE2_MULTILINE;
  if (flags & Regex::kDotAll) options |= PCRE2_DOTALL;
  if (flags & Regex::kVerbose) options |= PCRE2_EXTENDED;
  return options;
}

std::string error_message(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  return n < 0 ? "error " + std::to_string(code) : std::string(reinterpret_cast<const char*>(buffer));
}

// Callers work with valid UTF-8 subjects and offsets on code point starts.
bool usable(const Regex::Subject& subject, std::size_t pos) {
  const std::string_view text = subject.text();
  if (!subject.valid_utf8() || pos > text.size()) return false;
  return pos == text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

}  // namespace

struct Regex::Compiled {
  std::once_flag once;
  pcre2_code* code = nullptr;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() { pcre2_code_free(code); }

  void build(const std::string& pattern, unsigned flags) {
    const std::string rewritten = rewrite_pattern(pattern, (flags & kVerbose) != 0);
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rewritten.data()), rewritten.size(), compile_options(flags),
                         &error, &offset, nullptr);
    if (code == nullptr) {
      throw std::logic_error("invalid regular expression " + literal(pattern) + ": " + error_message(error));
    }
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // the interpreter runs when JIT is unavailable
  }
};

// One search, or one scan of many matches: its match data and context, and
// the steps it has left. Every starting position may take kAttemptSteps
// unwatched; one that needs more is found and run again on its own under a
// growing limit, each try charged in full to the run's kSearchSteps.
class Regex::Run {
 public:
  Run(const Regex& regex, const Subject& subject)
      : regex_(regex),
        code_(regex.compiled().code),
        subject_(subject.text()),
        data_(pcre2_match_data_create_from_pattern(code_, nullptr)),
        context_(pcre2_match_context_create(nullptr)) {
    if (data_ == nullptr || context_ == nullptr) {
      release();
      throw std::bad_alloc();
    }
    pcre2_set_depth_limit(context_, kDepthLimit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
  }
  ~Run() { release(); }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The first match at or after pos; nullopt when there is none or the run
  // has spent its steps.
  std::optional<Match> next(std::size_t pos, uint32_t options) {
    std::size_t from = pos;
    for (;;) {
      int rc = exec(from, options, kAttemptSteps);
      if (rc == PCRE2_ERROR_MATCHLIMIT) {
        const std::size_t start = (options & PCRE2_ANCHORED) != 0 ? from : costly_start(from, options);
        // "Not empty at start" holds at the offset first asked for only.
        const uint32_t at_start = start == from ? options : options & ~PCRE2_NOTEMPTY_ATSTART;
        rc = watched_attempt(start, at_start | PCRE2_ANCHORED);
        if (rc == PCRE2_ERROR_NOMATCH && (options & PCRE2_ANCHORED) == 0 && start < subject_.size()) {
          from = start + text::char_at(subject_, start).size;
          options &= ~PCRE2_NOTEMPTY_ATSTART;
          continue;
        }
      }
      if (rc <= 0) return std::nullopt;  // no match, or a limit reached
      return collect(rc);
    }
  }

 private:
  void release() {
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
  }

  // Attempts start at from and, when latest is given, no later than it.
  int exec(std::size_t from, uint32_t options, uint32_t steps, PCRE2_SIZE latest = PCRE2_UNSET) {
    pcre2_set_match_limit(context_, steps);
    pcre2_set_offset_limit(context_, latest);
    // PCRE2 refuses a null subject, which an empty view may carry.
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject_.empty() ? "" : subject_.data());
    options |= PCRE2_NO_UTF_CHECK;
    int rc = pcre2_match(code_, bytes, subject_.size(), from, options, data_, context_);
    // The JIT stack is small; the interpreter keeps its frames on the heap.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
      rc = pcre2_match(code_, bytes, subject_.size(), from, options | PCRE2_NO_JIT, data_, context_);
    }
    return rc;
  }

  // Where the first attempt from `from` that needs more than kAttemptSteps
  // starts: every attempt before it failed within them, so the searches
  // that stop their starts earlier find nothing and the later ones run out.
  std::size_t costly_start(std::size_t from, uint32_t options) {
    std::size_t low = from;
    std::size_t high = subject_.size();
    while (low < high) {
      const std::size_t mid = low + (high - low) / 2;
      if (exec(from, options, kAttemptSteps, mid) == PCRE2_ERROR_MATCHLIMIT) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    return low;
  }

  // One starting position that took more than kAttemptSteps, run alone
  // under limits eight times larger each try until it ends or the run's
  // steps are spent.
  int watched_attempt(std::size_t start, uint32_t options) {
    uint64_t steps = uint64_t{kAttemptSteps} * 8;
    for (;;) {
      const auto limit = static_cast<uint32_t>(std::min<uint64_t>(steps, steps_left_));
      if (limit == 0) return PCRE2_ERROR_MATCHLIMIT;
      const int rc = exec(start, options, limit);
      steps_left_ -= limit;  // charged in full: what the try took is not known closer
      if (rc != PCRE2_ERROR_MATCHLIMIT) return rc;
      steps *= 8;
    }
  }

  Match collect(int rc) const {
    Match match;
    match.subject_ = subject_;
    match.re_ = &regex_;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
    const uint32_t pairs = pcre2_get_ovector_count(data_);
    match.spans_.reserve(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
      const std::size_t at = 2 * std::size_t{i};
      const bool set = i < static_cast<uint32_t>(rc) && ovector[at] != PCRE2_UNSET;
      match.spans_.emplace_back(set ? ovector[at] : std::string_view::npos,
                                set ? ovector[at + 1] : std::string_view::npos);
    }
    return match;
  }

  const Regex& regex_;
  pcre2_code* code_;
  std::string_view subject_;
  pcre2_match_data* data_;
  pcre2_match_context* context_;
  uint64_t steps_left_ = kSearchSteps;
};

Regex::Subject::Subject(std::string_view text) : text_(text), valid_(text::is_valid_utf8(text)) {}

std::string_view Regex::Match::group(std::size_t i) const {
  const auto [start, end] = spans_.at(i);
  if (start == std::string_view::npos) return {};
  return subject_.substr(start, end - start);
}

std::string_view Regex::Match::group(std::string_view name) const {
  const std::string key(name);
  const int index = pcre2_substring_number_from_name(re_->compiled().code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
  if (index < 0) throw std::out_of_range("no group named " + literal(key) + " in " + literal(re_->pattern()));
  return group(static_cast<std::size_t>(index));
}

bool Regex::Match::matched(std::size_t i) const { return spans_.at(i).first != std::string_view::npos; }
std::size_t Regex::Match::start(std::size_t i) const { return spans_.at(i).first; }
std::size_t Regex::Match::end(std::size_t i) const { return spans_.at(i).second; }

Regex::Regex(std::string pattern, unsigned flags)
    : pattern_(std::move(pattern)), flags_(flags), compiled_(std::make_unique<Compiled>()) {}

Regex::~Regex() = default;

const Regex::Compiled& Regex::compiled() const {
  std::call_once(compiled_->once, [this] { compiled_->build(pattern_, flags_); });
  return *compiled_;
}

std::optional<Regex::Match> Regex::first(const Subject& subject, std::size_t pos, unsigned options) const {
  if (!usable(subject, pos)) return std::nullopt;
  Run run(*this, subject);
  return run.next(pos, options);
}

std::vector<Regex::Match> Regex::scan(const Subject& subject, std::size_t max_count) const {
  std::vector<Match> found;
  if (!usable(subject, 0)) return found;
  Run run(*this, subject);
  std::size_t pos = 0;
  uint32_t options = 0;
  while (max_count == 0 || found.size() < max_count) {
    std::optional<Match> match = run.next(pos, options);
    if (!match) break;
    // After an empty match the next one may start at the same place, but
    // only if it is not empty there.
    pos = match->end();
    options = match->start() == match->end() ? PCRE2_NOTEMPTY_ATSTART : 0;
    found.push_back(std::move(*match));
  }
  return found;
}

std::optional<Regex::Match> Regex::search(const Subject& subject, std::size_t pos) const {
  return first(subject, pos, 0);
}

std::optional<Regex::Match> Regex::match(const Subject& subject, std::size_t pos) const {
  return first(subject, pos, PCRE2_ANCHORED);
}

std::optional<Regex::Match> Regex::fullmatch(const Subject& subject) const {
  return first(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::vector<Regex::Match> Regex::find_all(const Subject& subject) const { return scan(subject, 0); }

std::string Regex::sub(const Subject& subject, const std::function<std::string(const Match&)>& fn,
                       std::size_t count) const {
  const std::string_view text = subject.text();
  std::string out;
  std::size_t copied = 0;
  for (const Match& match : scan(subject, count)) {
    out += text.substr(copied, match.start() - copied);
    out += fn(match);
    copied = match.end();
  }
  out += text.substr(copied);
  return out;
}

std::string Regex::sub(const Subject& subject, std::string_view replacement, std::size_t count) const {
  return sub(
      subject, [&](const Match&) { return std::string(replacement); }, count);
}

std::vector<std::string> Regex::split(const Subject& subject) const {
  const std::string_view text = subject.text();
  std::vector<std::string> pieces;
  std::size_t copied = 0;
  for (const Match& match : scan(subject, 0)) {
    pieces.emplace_back(text.substr(copied, match.start() - copied));
    copied = match.end();
  }
  pieces.emplace_back(text.substr(copied));
  return pieces;
}

}  // namespace mirn
