// Inside the line model: one scan over a GEDCOM text that checks every line
// and hands on its fields as views, shared by the tree builder and the
// normaliser, and the one form in which a line is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::truth::lines {

struct Fields {
  std::uint64_t level = 0;
  std::string_view xref;  // empty when absent; a present one holds at least "@x@"
  std::string_view tag;
  std::string_view value;
};

// False when the line is outside the grammar.
bool read_fields(std::string_view line, Fields& fields);
// Empty or white space only.
bool is_blank(std::string_view line);

// Calls on_line(fields) for every non-blank line in order. Every line is
// checked against the grammar before a first line above level 0 is
// reported, so on_line never sees a line without a parent.
template <class OnLine>
void scan(std::string_view text, OnLine&& on_line) {
  std::optional<std::string> orphan;
  bool first = true;
  for (std::size_t start = 0; start <= text.size();) {
    const text::LineBoundary boundary = text::find_line_boundary(text, start);
    const std::size_t end = boundary.pos == std::string_view::npos ? text.size() : boundary.pos;
    const std::string_view raw = text.substr(start, end - start);
    if (!is_blank(raw)) {
      Fields fields;
      if (!read_fields(raw, fields)) throw InvalidValueError("invalid GEDCOM line: " + line_literal(raw));
      if (first && fields.level != 0)
        orphan = "GEDCOM line level " + std::to_string(fields.level) + " without parent: " + shortened(fields.tag);
      first = false;
      if (!orphan) on_line(static_cast<const Fields&>(fields));
    }
    if (boundary.pos == std::string_view::npos) break;
    start = boundary.pos + boundary.size;
  }
  if (orphan) throw InvalidValueError(*orphan);
}

// Level, identifier when not empty, tag, value when not empty, one blank apart.
void append_formatted(std::string& out, std::uint64_t level, std::string_view xref, std::string_view tag,
                      std::string_view value);
std::size_t formatted_size(std::uint64_t level, std::string_view xref, std::string_view tag, std::string_view value);

}  // namespace mirn::truth::lines
