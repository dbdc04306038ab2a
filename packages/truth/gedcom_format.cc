#include <charconv>

#include "truth/gedcom.h"

namespace mirn::truth {
namespace {

bool has_xref(const GedcomLine& line) { return line.xref && !line.xref->empty(); }

std::size_t decimal_width(std::uint64_t n) {
  std::size_t width = 1;
  for (; n >= 10; n /= 10) ++width;
  return width;
}

std::size_t formatted_size(const GedcomLine& line) {
  std::size_t size = decimal_width(line.level) + 1 + line.tag.size();
  if (has_xref(line)) size += 1 + line.xref->size();
  if (!line.value.empty()) size += 1 + line.value.size();
  return size;
}

void append_line(std::string& out, const GedcomLine& line) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, line.level);
  out.append(digits, result.ptr);
  if (has_xref(line)) {
    out += ' ';
    out += *line.xref;
  }
  out += ' ';
  out += line.tag;
  if (!line.value.empty()) {
    out += ' ';
    out += line.value;
  }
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

}  // namespace mirn::truth
