// The line grammar and the level stack, by hand: imported trees can be large,
// and every line is read with no regular expression.
#include <limits>
#include <vector>

#include "common/fs.h"
#include "common/large_blocks.h"
#include "truth/gedcom.h"
#include "truth/gedcom_lines.h"

namespace mirn::truth {
namespace lines {
namespace {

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

}  // namespace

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

bool is_blank(std::string_view line) { return skip_space(line, 0) == line.size(); }

}  // namespace lines

GedcomLine parse_line(std::string_view line) {
  std::string_view rest = line;
  while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) rest.remove_suffix(1);
  if (rest.empty()) throw InvalidValueError("empty GEDCOM line");
  lines::Fields f;
  if (!lines::read_fields(rest, f)) throw InvalidValueError("invalid GEDCOM line: " + line_literal(line));
  return GedcomLine(f.level, f.tag, f.value, f.xref);
}

GedcomDocument parse_gedcom(std::string_view text) {
  // The first pass checks every line, counts the children of each and sums
  // the memory the tree will take, so that the second can build every line
  // once, in place, inside a vector of exactly its siblings' number, all in
  // one arena: no moves, no spare capacity and few page faults.
  std::pmr::vector<std::size_t> child_counts(mem::large_blocks());  // per line, in file order
  std::size_t record_count = 0;
  std::size_t tree_bytes = 0;
  {
    struct Open {
      std::uint64_t level;
      std::size_t index;
    };
    std::vector<Open> open;
    lines::scan(text, [&](const lines::Fields& f) {
      while (!open.empty() && open.back().level >= f.level) open.pop_back();
      ++(open.empty() ? record_count : child_counts[open.back().index]);
      open.push_back({f.level, child_counts.size()});
      child_counts.push_back(0);
      tree_bytes += sizeof(GedcomLine) + f.xref.size() + f.tag.size() + f.value.size();
    });
  }

  GedcomDocument document(tree_bytes);
  GedcomLine::Lines& records = document.records();
  records.reserve(record_count);
  std::vector<GedcomLine*> open;  // stable: no vector grows past its reserve
  std::size_t index = 0;
  lines::scan(text, [&](const lines::Fields& f) {
    while (!open.empty() && open.back()->level >= f.level) open.pop_back();
    GedcomLine::Lines& siblings = open.empty() ? records : open.back()->children;
    GedcomLine& line = siblings.emplace_back(f.level, f.tag, f.value, f.xref);
    line.children.reserve(child_counts[index++]);
    open.push_back(&line);
  });
  return document;
}

RecordsHead parse_gedcom_head(std::string_view text, std::string_view tag, std::size_t keep) {
  RecordsHead head;
  GedcomLine::Lines& records = head.document.records();
  std::vector<std::uint64_t> levels;  // of the open lines, outermost first
  // The open lines of a kept record, one per level; a line is only added to
  // the deepest of them, so none of these moves while it is open.
  std::vector<GedcomLine*> open;
  lines::scan(text, [&](const lines::Fields& f) {
    while (!levels.empty() && levels.back() >= f.level) levels.pop_back();
    if (levels.empty()) {
      open.clear();
      if (f.tag == tag && head.total++ < keep) open.push_back(&records.emplace_back(f.level, f.tag, f.value, f.xref));
    } else if (!open.empty()) {
      open.resize(levels.size());
      open.push_back(&open.back()->children.emplace_back(f.level, f.tag, f.value, f.xref));
    }
    levels.push_back(f.level);
  });
  return head;
}

std::string read_gedcom_text(fs::Env& env, const std::filesystem::path& path) {
  std::string bytes = env.read_file(path);
  if (!text::is_valid_utf8(bytes))
    throw InvalidValueError("GEDCOM file is not UTF-8: " + path.string() + " (" + text::describe_invalid_utf8(bytes) +
                            ")");
  return bytes;
}

GedcomDocument load_gedcom(fs::Env& env, const std::filesystem::path& path) {
  return parse_gedcom(read_gedcom_text(env, path));
}

}  // namespace mirn::truth
