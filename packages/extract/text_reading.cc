/*
 * Implements the three text readers. Each sanitizes the text and splits it into lines before
 * working, so a line number is an index into that split plus one.
 */
#include "extract/text_reading.h"

#include <algorithm>

#include "common/regex.h"
#include "common/text.h"

namespace mirn::extract {

Json GrepHit::to_json() const { return Json{{"line", line}, {"start", start}, {"end", end}, {"excerpt", excerpt}}; }

Json Heading::to_json() const { return Json{{"line", line}, {"level", level}, {"title", title}}; }

Json TextSpan::to_json() const {
  return Json{{"start_line", start_line}, {"end_line", end_line}, {"text", text}, {"locator", locator}};
}

std::vector<GrepHit> grep_lines(std::string_view text, std::string_view needle) {
  std::vector<GrepHit> hits;
  // This return also ends the search: an empty needle would be found again at the same offset, and
  // the loop would never advance.
  if (needle.empty()) return hits;
  // The needle goes through the same sanitize step as the text, so both are searched in one form.
  const std::string clean_needle = text::sanitize(needle);
  const std::size_t needle_chars = text::length(clean_needle);
  const std::vector<std::string> lines = text::splitlines(text::sanitize(text));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::string excerpt;
    // Columns count characters: walk the bytes once, counting as we go.
    std::size_t counted_to = 0;
    long long column = 0;
    // The next search starts after the whole match, so hits never overlap.
    for (std::size_t at = line.find(clean_needle); at != std::string::npos;
         at = line.find(clean_needle, at + clean_needle.size())) {
      // Only the characters between the previous hit and this one are counted, so each byte is
      // counted at most once. Example: in "  Comune di Forlì: Forlì" the first hit has 12
      // characters before it, giving start 13 and end 17. The second hit adds 7 more characters,
      // giving start 20 and end 24, even though ì takes two bytes.
      column += static_cast<long long>(text::length(std::string_view(line).substr(counted_to, at - counted_to)));
      counted_to = at;
      // The excerpt is built once per line and shared by all its hits.
      if (excerpt.empty()) excerpt = text::strip(line);
      hits.push_back(
          {static_cast<long long>(i) + 1, column + 1, column + static_cast<long long>(needle_chars), excerpt});
    }
  }
  return hits;
}

std::vector<Heading> outline(std::string_view text, long long max_headings) {
  std::vector<Heading> headings;
  if (max_headings <= 0) return headings;
  static const Regex markdown_re(R"((#{1,6})\s+(\S.*))");
  static const Regex capitals_re(R"([A-Z][A-Z0-9 .,'\-]{2,72})");
  const std::vector<std::string> lines = text::splitlines(text::sanitize(text));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = text::strip(lines[i]);
    if (line.empty()) continue;
    const long long number = static_cast<long long>(i) + 1;
    if (const auto m = markdown_re.fullmatch(line)) {
      headings.push_back({number, static_cast<int>(m->group(1).size()), text::strip(m->group(2))});
    } else if (line.find(' ') != std::string::npos && capitals_re.fullmatch(line)) {
      headings.push_back({number, 1, line});
    } else {
      continue;
    }
    if (static_cast<long long>(headings.size()) >= max_headings) break;
  }
  return headings;
}

TextSpan read_span(std::string_view text, long long start_line, long long end_line) {
  const std::vector<std::string> lines = text::splitlines(text::sanitize(text));
  const long long start = std::max(start_line, 1LL);
  const auto count = static_cast<long long>(lines.size());
  // An out-of-range request echoes the requested end in both end_line and the locator, with empty
  // text.
  if (end_line < start || start > count) {
    return {start, end_line, "", "L" + std::to_string(start) + "-L" + std::to_string(end_line)};
  }
  const long long end = std::min(end_line, count);
  std::vector<std::string> picked(lines.begin() + (start - 1), lines.begin() + end);
  return {start, end, text::join(picked, "\n"), "L" + std::to_string(start) + "-L" + std::to_string(end)};
}

}  // namespace mirn::extract
