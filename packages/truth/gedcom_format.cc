#include <charconv>

#include "truth/gedcom.h"
#include "truth/gedcom_lines.h"

namespace mirn::truth {
namespace lines {
namespace {

std::size_t decimal_width(std::uint64_t n) {
  std::size_t width = 1;
  for (; n >= 10; n /= 10) ++width;
  return width;
}

}  // namespace

std::size_t formatted_size(std::uint64_t level, std::string_view xref, std::string_view tag, std::string_view value) {
  return decimal_width(level) + (xref.empty() ? 0 : 1 + xref.size()) + 1 + tag.size() +
         (value.empty() ? 0 : 1 + value.size());
}

void append_formatted(std::string& out, std::uint64_t level, std::string_view xref, std::string_view tag,
                      std::string_view value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, level);
  out.append(digits, result.ptr);
  if (!xref.empty()) {
    out += ' ';
    out += xref;
  }
  out += ' ';
  out += tag;
  if (!value.empty()) {
    out += ' ';
    out += value;
  }
}

}  // namespace lines

namespace {

std::size_t formatted_size(const GedcomLine& line) {
  return lines::formatted_size(line.level, line.xref(), line.tag(), line.value());
}

void append_line(std::string& out, const GedcomLine& line) {
  lines::append_formatted(out, line.level, line.xref(), line.tag(), line.value());
}

}  // namespace

std::string format_line(const GedcomLine& line) {
  std::string out;
  out.reserve(formatted_size(line));
  append_line(out, line);
  return out;
}

std::string format_gedcom(const GedcomDocument& document) {
  // Sized first, so that a large tree is written into one allocation.
  std::size_t size = 0;
  for_each_line(document, [&size](const GedcomLine& line) { size += formatted_size(line) + 1; });
  std::string out;
  out.reserve(size);
  for_each_line(document, [&out](const GedcomLine& line) {
    append_line(out, line);
    out += '\n';
  });
  return out;
}

std::string normalize_gedcom(std::string_view text) {
  // The tree's pre-order is the order of the lines in the file, so the lines
  // can be written as they are read. Normalising never lengthens a line, and
  // at most one line end is added.
  std::string out;
  out.reserve(text.size() + 1);
  lines::scan(text, [&out](const lines::Fields& f) {
    lines::append_formatted(out, f.level, f.xref, f.tag, f.value);
    out += '\n';
  });
  return out;
}

}  // namespace mirn::truth
