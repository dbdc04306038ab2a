// The line grammar and the level stack, by hand: imported trees can be large,
// and every line is read once with no regular expression.
#include <cstdio>
#include <iterator>
#include <limits>

#include "common/errors.h"
#include "common/fs.h"
#include "common/literal.h"
#include "common/text.h"
#include "truth/gedcom.h"

namespace mirn::truth {
namespace {

// The fields of one line, as views into it.
struct Fields {
  std::uint64_t level = 0;
  std::string_view xref;  // empty when absent; a present one holds at least "@x@"
  std::string_view tag;
  std::string_view value;
};

unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Offset past the run of white space (Unicode meaning) that starts at i.
std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const unsigned char b = byte_at(s, i);
    if (b < 0x80) {
      if (!text::is_space(b)) break;
      ++i;
      continue;
    }
    const text::Char c = text::char_at(s, i);
    if (!text::is_space(c.code_point)) break;
    i += c.size;
  }
  return i;
}

bool is_blank(std::string_view s) { return skip_space(s, 0) == s.size(); }

// Reads the level's decimal digits (any script) at the start of s; false when
// there are none or the number does not fit.
bool read_level(std::string_view s, std::size_t& i, std::uint64_t& level) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::size_t start = i;
  while (i < s.size()) {
    const unsigned char b = byte_at(s, i);
    int digit = -1;
    std::size_t size = 1;
    if (b >= '0' && b <= '9') {
      digit = b - '0';
    } else if (b >= 0x80) {
      const text::Char c = text::char_at(s, i);
      digit = text::decimal_value(c.code_point);
      size = c.size;
    }
    if (digit < 0) break;
    const auto d = static_cast<std::uint64_t>(digit);
    if (level > (kMax - d) / 10) return false;
    level = level * 10 + d;
    i += size;
  }
  return i > start;
}

// level, white space, optional "@...@" and white space, tag, then the end or
// white space and the value (the whole rest, trailing blanks included).
bool read_fields(std::string_view s, Fields& f) {
  std::size_t i = 0;
  if (!read_level(s, i, f.level)) return false;
  std::size_t next = skip_space(s, i);
  if (next == i) return false;
  i = next;
  if (i < s.size() && s[i] == '@') {
    const std::size_t close = s.find('@', i + 1);
    if (close == std::string_view::npos || close == i + 1) return false;
    f.xref = s.substr(i, close + 1 - i);
    i = close + 1;
    next = skip_space(s, i);
    if (next == i) return false;
    i = next;
  }
  const std::size_t tag_start = i;
  while (i < s.size() && is_tag_char(s[i])) ++i;
  if (i == tag_start) return false;
  f.tag = s.substr(tag_start, i - tag_start);
  if (i == s.size()) return true;
  next = skip_space(s, i);
  if (next == i) return false;
  f.value = s.substr(next);
  return true;
}

void fill(GedcomLine& line, const Fields& f) {
  line.level = f.level;
  line.tag.assign(f.tag);
  line.value.assign(f.value);
  if (f.xref.empty()) {
    line.xref.reset();
  } else {
    line.xref.emplace(f.xref);
  }
}

InvalidValueError invalid_line(std::string_view raw) {
  return InvalidValueError("invalid GEDCOM line: " + literal(raw));
}

// The level stack. Lines wait in one frame per open level; a closed line
// gets its children in a vector of exactly their number, so large trees
// carry no spare capacity.
class TreeBuilder {
 public:
  // False when the line would need a parent and none is open.
  bool add(const Fields& f) {
    while (depth_ > 0 && frames_[depth_ - 1].line.level >= f.level) close_top();
    if (depth_ == 0 && f.level != 0) return false;
    if (depth_ == frames_.size()) frames_.emplace_back();
    fill(frames_[depth_++].line, f);
    return true;
  }

  GedcomDocument finish() {
    while (depth_ > 0) close_top();
    GedcomDocument document;
    document.records = std::move(records_);
    return document;
  }

 private:
  struct Frame {
    GedcomLine line;
    std::vector<GedcomLine> children;  // reused scratch
  };

  void close_top() {
    Frame& frame = frames_[--depth_];
    frame.line.children.assign(std::make_move_iterator(frame.children.begin()),
                               std::make_move_iterator(frame.children.end()));
    frame.children.clear();
    std::vector<GedcomLine>& siblings = depth_ == 0 ? records_ : frames_[depth_ - 1].children;
    siblings.push_back(std::move(frame.line));  // leaves frame.line's children empty
  }

  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::vector<GedcomLine> records_;
};

std::string not_utf8_message(const std::filesystem::path& path, std::string_view bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const text::Char c = text::char_at(bytes, offset);
    if (!c.valid) break;
    offset += c.size;
  }
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02x", offset < bytes.size() ? byte_at(bytes, offset) : 0u);
  return "GEDCOM file is not UTF-8: " + path.string() + " (invalid byte " + byte + " at offset " +
         std::to_string(offset) + ")";
}

}  // namespace

GedcomLine parse_line(std::string_view line) {
  std::string_view rest = line;
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  if (rest.empty()) throw InvalidValueError("empty GEDCOM line");
  Fields f;
  if (!read_fields(rest, f)) throw invalid_line(line);
  GedcomLine out;
  fill(out, f);
  return out;
}

GedcomDocument parse_gedcom(std::string_view text) {
  TreeBuilder tree;
  // Every line is checked against the grammar before the first structure
  // failure is reported; that can only be the first line.
  std::optional<std::string> orphan;
  for (std::size_t start = 0; start <= text.size();) {
    const text::LineBoundary boundary = text::find_line_boundary(text, start);
    const std::size_t end = boundary.pos == std::string_view::npos ? text.size() : boundary.pos;
    const std::string_view raw = text.substr(start, end - start);
    if (!is_blank(raw)) {
      Fields f;
      if (!read_fields(raw, f)) throw invalid_line(raw);
      if (!orphan && !tree.add(f))
        orphan = "GEDCOM line level " + std::to_string(f.level) + " without parent: " + std::string(f.tag);
    }
    if (boundary.pos == std::string_view::npos) break;
    start = boundary.pos + boundary.size;
  }
  if (orphan) throw InvalidValueError(*orphan);
  return tree.finish();
}

GedcomDocument load_gedcom(const std::filesystem::path& path) {
  const std::string bytes = fs::read_file(path);
  if (!text::is_valid_utf8(bytes)) throw InvalidValueError(not_utf8_message(path, bytes));
  return parse_gedcom(bytes);
}

}  // namespace mirn::truth
