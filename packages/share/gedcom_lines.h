// How the scrub and the leak scan read one line of GEDCOM text: its level
// and tag as tolerantly as any reader would (white space before the level,
// runs of it between the fields), and the continuation lines that readers
// join to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace mirn::share {

// Tags compare without regard to ASCII case, as GEDCOM readers compare
// them: "indi" is a person's record as much as "INDI" is.
bool tag_starts_with(std::string_view tag, std::string_view upper_prefix);
bool tag_equals(std::string_view tag, std::string_view upper_tag);

struct LineHead {
  bool ok = false;  // false for a line without a level
  std::uint64_t level = 0;
  std::string_view xref;  // with its "@" signs; empty when absent
  std::string_view tag;   // the run of non-blank characters after the level (and xref)
  std::size_t tag_end = 0;
  std::size_t value = 0;  // where the value starts, past the blanks after the tag

  // The level is exactly `at` and the tag begins with `prefix`, as a line
  // beginning "<at> <prefix>" does.
  bool is(std::uint64_t at, std::string_view prefix) const { return ok && level == at && tag_starts_with(tag, prefix); }
  bool tag_is(std::string_view upper_tag) const { return ok && tag_equals(tag, upper_tag); }
  bool is_note() const {
    return ok && (tag_starts_with(tag, "NOTE") || tag_starts_with(tag, "CONT") || tag_starts_with(tag, "CONC"));
  }
  bool is_continuation() const { return ok && (tag_equals(tag, "CONT") || tag_equals(tag, "CONC")); }
  // A level-0 record of a person or a family: the line that ends the header.
  bool starts_person() const { return ok && level == 0 && !xref.empty() && tag_equals(tag, "INDI"); }
  bool starts_family() const { return ok && level == 0 && !xref.empty() && tag_equals(tag, "FAM"); }
};

LineHead read_head(std::string_view line);

// False when the line surely is no CONT or CONC line: a cheap look before
// the whole head is read.
bool may_continue(std::string_view line);

// False when the line surely does not start a record: its first character
// past ASCII blanks is a digit other than "0" (most lines), or there is none.
bool may_be_level_zero(std::string_view line);

// Calls on_line(view) for every line of a text, line boundaries as Python's
// splitlines: a final boundary ends the last line rather than starting one.
template <class OnLine>
void for_each_line(std::string_view text, OnLine&& on_line) {
  std::size_t start = 0;
  while (start < text.size()) {
    const text::LineBoundary b = text::find_line_boundary(text, start);
    if (b.pos == std::string_view::npos) {
      on_line(text.substr(start));
      return;
    }
    on_line(text.substr(start, b.pos - start));
    start = b.pos + b.size;
  }
}

// The number of continuation lines (CONT or CONC deeper than lines[first])
// right after lines[first].
std::size_t continuation_count(const std::vector<std::string_view>& lines, std::size_t first);

// A line and its continuation lines as a reader joins them: each CONC value
// straight after the text before it, each CONT value after a line feed.
struct Joined {
  struct Piece {
    std::size_t line;         // index into the lines
    std::size_t line_offset;  // where the piece starts in its line
    std::size_t start;        // where it starts in text
    std::size_t size;
  };
  std::string text;
  std::vector<Piece> pieces;

  // The piece that holds text[offset]; nullptr for a joining line feed.
  const Piece* piece_at(std::size_t offset) const;
  // True when text[begin, end) draws on more than one line.
  bool crosses(std::size_t begin, std::size_t end) const;
};

Joined join_continued(const std::vector<std::string_view>& lines, std::size_t first, std::size_t count);

// The value of lines[first] and of the `count` continuation lines after it,
// joined as a reader joins them: what a note or a name says, without its
// level and tag.
std::string joined_value(const std::vector<std::string_view>& lines, std::size_t first, std::size_t count);

// True for a value that is only a pointer to a record ("@F1@").
bool is_pointer(std::string_view value);

}  // namespace mirn::share
