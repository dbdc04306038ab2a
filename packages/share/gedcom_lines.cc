/*
 * Reads the head of one GEDCOM line (its level, optional xref, tag and the start of its value) and
 * groups a line with its CONT or CONC continuation lines. ASCII bytes are judged directly; only
 * bytes of 0x80 and up are decoded through text::char_at, so blanks and digits of any script
 * count. may_continue and may_be_level_zero are cheap byte looks that let callers skip read_head.
 * continuation_count finds how many lines follow a head. join_continued and joined_value then join
 * them, and join_continued keeps a Piece map back to each source line.
 */
#include "share/gedcom_lines.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace mirn::share {
namespace {

// Most lines are ASCII: their bytes are judged without decoding.
bool ascii_space(unsigned char b) { return (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x20); }

// Offset past the run of white space (Python's meaning) that starts at i.
std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!ascii_space(b)) break;
      ++i;
      continue;
    }
    const text::Char c = text::char_at(s, i);
    if (!text::is_space(c.code_point)) break;
    i += c.size;
  }
  return i;
}

// Stops at the first blank, ASCII or decoded, or at the end of s.
std::size_t skip_non_space(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (ascii_space(b)) break;
      ++i;
      continue;
    }
    const text::Char c = text::char_at(s, i);
    if (text::is_space(c.code_point)) break;
    i += c.size;
  }
  return i;
}

// The decimal digit (any script) at s[i] and its size; -1 when there is none.
std::pair<int, std::size_t> digit_at(std::string_view s, std::size_t i) {
  // Requires i < s.size(), which the loop in read_head checks before each call.
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b >= '0' && b <= '9' ? b - '0' : -1, 1};
  const text::Char c = text::char_at(s, i);
  return {text::decimal_value(c.code_point), c.size};
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool tag_starts_with(std::string_view tag, std::string_view upper_prefix) {
  if (tag.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
    // Only tag is upper-cased, so upper_prefix must already be upper case: ("indi", "INDI") is
    // true, but ("INDI", "indi") is false.
    if (ascii_upper(tag[i]) != upper_prefix[i]) return false;
  }
  return true;
}

bool tag_equals(std::string_view tag, std::string_view upper_tag) {
  return tag.size() == upper_tag.size() && tag_starts_with(tag, upper_tag);
}

bool may_continue(std::string_view line) {
  // Asked of nearly every line of a tree: only the tag's place is looked at,
  // and where it takes more than ASCII to find it, the answer is yes.
  std::size_t i = 0;
  // Advances i over ASCII blanks and reports whether any were skipped.
  const auto blanks = [&] {
    const std::size_t from = i;
    while (i < line.size() && ascii_space(static_cast<unsigned char>(line[i]))) ++i;
    return i > from;
  };
  blanks();
  const std::size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  // With no ASCII digits, or no blank after them, the answer is yes only at a byte of 0x80 or
  // more, which could be a blank or digit that read_head accepts.
  if (i == digits || !blanks()) return i < line.size() && static_cast<unsigned char>(line[i]) >= 0x80;
  // An xref or a non-ASCII tag start cannot be judged this cheaply, so the answer is yes.
  if (i < line.size() && (line[i] == '@' || static_cast<unsigned char>(line[i]) >= 0x80)) return true;
  // Otherwise only a tag starting "con" in any case can be CONT or CONC: "2 conc x" is yes, "2
  // NOTE" is no.
  return i + 3 <= line.size() && (line[i] | 0x20) == 'c' && (line[i + 1] | 0x20) == 'o' && (line[i + 2] | 0x20) == 'n';
}

bool may_be_level_zero(std::string_view line) {
  for (const char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return true;
    // The first non-blank byte decides: "0" or any non-digit may start a record, while "1" to "9"
    // cannot. A non-ASCII byte could be a blank or a digit, so it gives yes.
    if (!ascii_space(b)) return b < '1' || b > '9';
  }
  return false;
}

LineHead read_head(std::string_view line) {
  LineHead head;
  std::size_t i = skip_space(line, 0);
  const std::size_t digits = i;
  // The level saturates at the largest uint32 value, so no digit run can overflow: "99999999999"
  // reads as 4294967295.
  constexpr std::uint64_t kCap = std::numeric_limits<std::uint32_t>::max();
  while (i < line.size()) {
    const auto [digit, size] = digit_at(line, i);
    if (digit < 0) break;
    head.level = std::min<std::uint64_t>(kCap, head.level * 10 + static_cast<std::uint64_t>(digit));
    i += size;
  }
  if (i == digits) return head;
  std::size_t next = skip_space(line, i);
  // The level needs blanks after it and something after those: "1" or "1   " alone gives no head.
  if (next == i || next == line.size()) return head;
  i = next;
  // An xref counts only when a second "@" closes it and blanks and more text follow. Otherwise the
  // "@" run is read as the tag: "0 @I1@" alone has tag "@I1@" and no xref.
  if (line[i] == '@') {
    const std::size_t close = line.find('@', i + 1);
    if (close != std::string_view::npos) {
      next = skip_space(line, close + 1);
      if (next > close + 1 && next < line.size()) {
        head.xref = line.substr(i, close + 1 - i);
        i = next;
      }
    }
  }
  head.tag_end = skip_non_space(line, i);
  head.tag = line.substr(i, head.tag_end - i);
  // value equals line.size() when the tag has no value after it.
  head.value = skip_space(line, head.tag_end);
  head.ok = true;
  return head;
}

std::size_t continuation_count(const std::vector<std::string_view>& lines, std::size_t first) {
  // The next line is rejected cheaply before the head of lines[first] is read.
  if (first + 1 >= lines.size() || !may_continue(lines[first + 1])) return 0;
  const LineHead top = read_head(lines[first]);
  if (!top.ok) return 0;
  std::size_t n = 0;
  for (std::size_t i = first + 1; i < lines.size(); ++i) {
    if (!may_continue(lines[i])) break;
    const LineHead h = read_head(lines[i]);
    // A run ends at the first line that is not CONT or CONC, or is not deeper than the head.
    if (!h.is_continuation() || h.level <= top.level) break;
    ++n;
  }
  return n;
}

Joined join_continued(const std::vector<std::string_view>& lines, std::size_t first, std::size_t count) {
  Joined joined;
  joined.text = lines[first];
  // The first line is kept whole, level and tag included, as the piece at text offset 0.
  joined.pieces.push_back({first, 0, 0, lines[first].size()});
  for (std::size_t i = first + 1; i <= first + count; ++i) {
    const std::string_view line = lines[i];
    const LineHead h = read_head(line);
    // A CONT line feed belongs to no piece, so piece_at gives nullptr there; a CONC value joins
    // directly.
    if (tag_equals(h.tag, "CONT")) joined.text += '\n';
    // For "1 NOTE ab" followed by "2 CONC cd", text is "1 NOTE abcd" and this piece is {i, 7, 9,
    // 2}.
    joined.pieces.push_back({i, h.value, joined.text.size(), line.size() - h.value});
    joined.text += line.substr(h.value);
  }
  return joined;
}

std::string joined_value(const std::vector<std::string_view>& lines, std::size_t first, std::size_t count) {
  const LineHead top = read_head(lines[first]);
  // Unlike join_continued, the first line's level and tag are dropped; a line without a head is
  // kept whole.
  std::string text(top.ok ? lines[first].substr(top.value) : lines[first]);
  for (std::size_t i = first + 1; i <= first + count; ++i) {
    const LineHead h = read_head(lines[i]);
    if (tag_equals(h.tag, "CONT")) text += '\n';
    text += lines[i].substr(h.value);
  }
  return text;
}

bool is_pointer(std::string_view value) {
  // Exactly two "@" signs, at both ends, with something between: "@F1@" is yes, while "@@" and
  // "@a@b@" are no.
  return value.size() > 2 && value.front() == '@' && value.back() == '@' && value.find('@', 1) == value.size() - 1;
}

const Joined::Piece* Joined::piece_at(std::size_t offset) const {
  // Pieces are pushed in ascending start order, so upper_bound finds the first piece starting
  // after offset and the one before it is the only candidate.
  auto it = std::upper_bound(pieces.begin(), pieces.end(), offset,
                             [](std::size_t at, const Piece& p) { return at < p.start; });
  if (it == pieces.begin()) return nullptr;
  --it;
  // An offset past the candidate's size lies in the gap left by a CONT line feed.
  return offset < it->start + it->size ? &*it : nullptr;
}

bool Joined::crosses(std::size_t begin, std::size_t end) const {
  if (begin >= end) return false;
  const Piece* a = piece_at(begin);
  // end-1 is the last byte of the span; touching a joining line feed or two different pieces
  // counts as crossing, and an empty span never does.
  const Piece* b = piece_at(end - 1);
  return a == nullptr || b == nullptr || a != b;
}

}  // namespace mirn::share
