/*
 * Checks the readers on small texts whose expected positions, headings and spans can be counted by
 * hand.
 */
#include "extract/text_reading.h"

#include <gtest/gtest.h>

namespace mirn::extract {
namespace {

TEST(TextReading, GrepFindsEveryOccurrenceWithCharacterColumns) {
  // The CRLF and the U+2028 each end a line. The excerpt is trimmed, but the columns still count
  // the two leading blanks.
  const std::vector<GrepHit> hits = grep_lines("  Comune di Forlì: Forlì\r\nnothing\u2028aaaa\n", "Forlì");
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(json::line(hits[0].to_json()),
            R"({"line": 1, "start": 13, "end": 17, "excerpt": "Comune di Forl\u00ec: Forl\u00ec"})");
  EXPECT_EQ(hits[1].start, 20);
  EXPECT_EQ(hits[1].end, 24);
  const std::vector<GrepHit> overlapping = grep_lines("x\nnothing\u2028aaaa", "aa");
  ASSERT_EQ(overlapping.size(), 2u);  // without overlap
  EXPECT_EQ(overlapping[0].line, 3);  // U+2028 ends a line
  // "aaaa" gives hits at columns 1 and 3.
  EXPECT_EQ(overlapping[1].start, 3);
  EXPECT_TRUE(grep_lines("abc", "").empty());
}

TEST(TextReading, OutlineTakesMarkdownHeadingsAndCapitalLines) {
  // Of these lines, "####### seven", "# ", "#Title", "INDEX" and "AB" are rejected. "  ATTI DI
  // NASCITA  " is trimmed before matching.
  const std::string text = "## Sources\nINDEX\n\n  ATTI DI NASCITA  \n####### seven\n# \n#Title\nAB\nA B\n# One\n";
  const std::vector<Heading> headings = outline(text);
  std::vector<std::string> lines;
  for (const Heading& h : headings) lines.push_back(json::line(h.to_json()));
  EXPECT_EQ(lines, (std::vector<std::string>{R"({"line": 1, "level": 2, "title": "Sources"})",
                                             R"({"line": 4, "level": 1, "title": "ATTI DI NASCITA"})",
                                             R"({"line": 9, "level": 1, "title": "A B"})",
                                             R"({"line": 10, "level": 1, "title": "One"})"}));
  // The scan stops once it holds the first two headings.
  EXPECT_EQ(outline(text, 2).size(), 2u);
  EXPECT_TRUE(outline(text, 0).empty());
  EXPECT_TRUE(outline(text, -3).empty());
}

TEST(TextReading, SpansAreCutToTheText) {
  const std::string five = "one\ntwo\nthree\nfour\nfive\n";
  EXPECT_EQ(json::line(read_span(five, 3, 99).to_json()),
            R"({"start_line": 3, "end_line": 5, "text": "three\nfour\nfive", "locator": "L3-L5"})");
  EXPECT_EQ(json::line(read_span(five, 9, 12).to_json()),
            R"({"start_line": 9, "end_line": 12, "text": "", "locator": "L9-L12"})");
  // A start below 1 is raised to 1.
  EXPECT_EQ(read_span(five, -4, 1).locator, "L1-L1");
  // A reversed range is not swapped: it gives empty text and echoes the bounds.
  EXPECT_EQ(read_span(five, 4, 2).locator, "L4-L2");
  EXPECT_EQ(read_span("", 1, 1).text, "");
}

}  // namespace
}  // namespace mirn::extract
