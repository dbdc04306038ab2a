// Reading operations over plain text: line search with locators, an outline
// of headings, a bounded span of lines. Lines split at every Unicode line
// boundary; lines and columns count from 1, columns in characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirn::extract {

struct GrepHit {
  long long line = 0;
  long long start = 0;  // the column of the needle's first character
  long long end = 0;    // the column of its last character
  std::string excerpt;  // the whole line, trimmed

  // {line, start, end, excerpt}
  Json to_json() const;
};

struct Heading {
  long long line = 0;
  int level = 0;
  std::string title;

  // {line, level, title}
  Json to_json() const;
};

struct TextSpan {
  long long start_line = 0;
  long long end_line = 0;
  std::string text;
  std::string locator;  // "L<start>-L<end>"

  // {start_line, end_line, text, locator}
  Json to_json() const;
};

// Every occurrence of the needle, left to right without overlap; none for an
// empty needle.
std::vector<GrepHit> grep_lines(std::string_view text, std::string_view needle);
// Markdown headings ("## Sources") and lines in capitals with a blank
// ("ATTI DI NASCITA", level 1), at most max_headings of them.
std::vector<Heading> outline(std::string_view text, long long max_headings = 12);
// Lines start_line to end_line, the end cut to the last line.
TextSpan read_span(std::string_view text, long long start_line, long long end_line);

}  // namespace mirn::extract
