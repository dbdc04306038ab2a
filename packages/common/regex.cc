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

// Bounds on one pcre2_match call: enough for any sensible pattern on a long
// line, small enough that catastrophic backtracking gives up quickly.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;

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
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_ALT_CIRCUMFLEX;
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
bool usable(std::string_view subject, std::size_t pos) {
  if (pos > subject.size()) return false;
  if (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80) return false;
  return text::is_valid_utf8(subject);
}

using MatchData = std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)>;

}  // namespace

struct Regex::Compiled {
  std::once_flag once;
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;

  Compiled() = default;
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }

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
    context = pcre2_match_context_create(nullptr);
    if (context == nullptr) throw std::bad_alloc();
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
  }
};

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

std::optional<Regex::Match> Regex::run(std::string_view subject, std::size_t pos, unsigned options) const {
  const Compiled& re = compiled();
  MatchData data(pcre2_match_data_create_from_pattern(re.code, nullptr), pcre2_match_data_free);
  if (!data) throw std::bad_alloc();
  // PCRE2 refuses a null subject, which an empty view may carry.
  const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? "" : subject.data());
  const auto exec = [&](uint32_t extra) {
    return pcre2_match(re.code, bytes, subject.size(), pos, options | PCRE2_NO_UTF_CHECK | extra, data.get(),
                       re.context);
  };
  int rc = exec(0);
  // The JIT stack is small; the interpreter keeps its frames on the heap.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = exec(PCRE2_NO_JIT);
  if (rc <= 0) return std::nullopt;  // no match, or a limit reached

  Match match;
  match.subject_ = subject;
  match.re_ = this;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const uint32_t pairs = pcre2_get_ovector_count(data.get());
  for (uint32_t i = 0; i < pairs; ++i) {
    const bool set = i < static_cast<uint32_t>(rc) && ovector[2 * i] != PCRE2_UNSET;
    match.spans_.emplace_back(set ? ovector[2 * i] : std::string_view::npos,
                              set ? ovector[2 * i + 1] : std::string_view::npos);
  }
  return match;
}

std::vector<Regex::Match> Regex::scan(std::string_view subject, std::size_t max_count) const {
  std::vector<Match> found;
  if (!usable(subject, 0)) return found;
  std::size_t pos = 0;
  unsigned options = 0;
  while (max_count == 0 || found.size() < max_count) {
    std::optional<Match> match = run(subject, pos, options);
    if (!match) break;
    // After an empty match the next one may start at the same place, but
    // only if it is not empty there.
    pos = match->end();
    options = match->start() == match->end() ? PCRE2_NOTEMPTY_ATSTART : 0;
    found.push_back(std::move(*match));
  }
  return found;
}

std::optional<Regex::Match> Regex::search(std::string_view subject, std::size_t pos) const {
  if (!usable(subject, pos)) return std::nullopt;
  return run(subject, pos, 0);
}

std::optional<Regex::Match> Regex::match(std::string_view subject) const {
  if (!usable(subject, 0)) return std::nullopt;
  return run(subject, 0, PCRE2_ANCHORED);
}

std::optional<Regex::Match> Regex::fullmatch(std::string_view subject) const {
  if (!usable(subject, 0)) return std::nullopt;
  return run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::vector<Regex::Match> Regex::find_all(std::string_view subject) const { return scan(subject, 0); }

std::string Regex::sub(std::string_view subject, const std::function<std::string(const Match&)>& fn,
                       std::size_t count) const {
  std::string out;
  std::size_t copied = 0;
  for (const Match& match : scan(subject, count)) {
    out += subject.substr(copied, match.start() - copied);
    out += fn(match);
    copied = match.end();
  }
  out += subject.substr(copied);
  return out;
}

std::string Regex::sub(std::string_view subject, std::string_view replacement, std::size_t count) const {
  return sub(
      subject, [&](const Match&) { return std::string(replacement); }, count);
}

std::vector<std::string> Regex::split(std::string_view subject) const {
  std::vector<std::string> pieces;
  std::size_t copied = 0;
  for (const Match& match : scan(subject, 0)) {
    pieces.emplace_back(subject.substr(copied, match.start() - copied));
    copied = match.end();
  }
  pieces.emplace_back(subject.substr(copied));
  return pieces;
}

}  // namespace mirn
