/*
 * Tests the Regex wrapper against the behaviour of Python's re. It covers Unicode classes, flags,
 * anchored forms, groups, empty matches in sub and split, subjects that are not valid UTF-8, the
 * backtracking and heap bounds, repeated searches over one Subject, bad patterns, and a first use
 * from many threads. Each test builds Regex objects directly and compares the found texts or spans
 * with expected values. all_texts turns find_all results into plain strings so that whole lists
 * compare in one expectation.
 */
#include "common/regex.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/harness.h"

namespace mirn {
namespace {

using Texts = std::vector<std::string>;

// Copies each whole match (group 0 is the default) into an owned string, so the result does not
// depend on the subject's lifetime.
Texts all_texts(const Regex& re, std::string_view subject) {
  Texts out;
  for (const Regex::Match& m : re.find_all(subject)) out.emplace_back(m.group());
  return out;
}

TEST(Regex, UnicodeClassesFollowPython) {
  struct Case {
    std::string pattern, subject;
    Texts found;
  };
  // The \s cases check the bytes U+001C-U+001F bare, inside a class, in \S and in a negated class.
  // The doubled-backslash cases check that \\s stays a literal backslash followed by s. The last
  // two check that \Z does not match before a final newline while $ does.
  const std::vector<Case> cases = {
      {R"(\d+)", "a \xd9\xa1\xd9\xa2 3", {"\xd9\xa1\xd9\xa2", "3"}},  // Arabic-Indic digits
      {R"(\s)",
       "a\x1c"
       "b\x1f"
       "c\xe2\x80\xa8"
       "d\xc2\x85"
       "e\xc2\xa0",
       {"\x1c", "\x1f", "\xe2\x80\xa8", "\xc2\x85", "\xc2\xa0"}},
      {R"(\S+)",
       "a\x1e"
       "b c",
       {"a", "b", "c"}},
      {R"([\s,]+)", "a\x1c,b", {"\x1c,"}},
      {R"([^\s]+)",
       "a\x1e"
       "b c",
       {"a", "b", "c"}},
      {R"(\\s)", R"(x\sy s)", {R"(\s)"}},  // an escaped backslash followed by s
      {R"([\\s]+)", R"(a\s )", {R"(\s)"}},
      {R"([]\s]+)", "a] b", {"] "}},
      {R"(\b\w+\b)", "h\xc3\xa9llo,w\xc3\xb6rld", {"h\xc3\xa9llo", "w\xc3\xb6rld"}},
      {R"((?<=\bMr\. )\w+)", "Mr. Smith and Mr. \xc3\x9cnal", {"Smith", "\xc3\x9cnal"}},
      {R"(a\Z)", "a\n", {}},
      {R"(a$)", "a\n", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(all_texts(Regex(c.pattern), c.subject), c.found);
  }
}

TEST(Regex, Flags) {
  // With multiline, ^x? matches empty at 0, "x" after the first newline, and empty after the final
  // newline, as the header promises. Without multiline it matches only at 0.
  EXPECT_EQ(all_texts(Regex("^x?", Regex::kMultiline), "a\nx\n"), (Texts{"", "x", ""}));
  EXPECT_EQ(all_texts(Regex("^x?"), "a\nx\n"), (Texts{""}));
  EXPECT_TRUE(Regex("\xc3\xa9t\xc3\xa9", Regex::kIgnoreCase).fullmatch("\xc3\x89T\xc3\x89"));
  EXPECT_TRUE(Regex("a.b", Regex::kDotAll).fullmatch("a\nb"));
  EXPECT_FALSE(Regex("a.b").fullmatch("a\nb"));
  // In verbose mode a bracket inside a comment opens no class.
  const Regex verbose(" a \\s b  # a [ comment\n c ", Regex::kVerbose);
  // Verbose mode drops the spaces and the comment up to its newline, leaving a\sbc, and the \x1f
  // byte satisfies \s.
  EXPECT_TRUE(
      verbose.fullmatch("a\x1f"
                        "bc"));
}

TEST(Regex, AnchoredForms) {
  // Alternation tries branches left to right, so search would take "a". fullmatch must fall back
  // to the second branch to cover all of "ab".
  const Regex re("a|ab");
  ASSERT_TRUE(re.fullmatch("ab"));
  EXPECT_EQ(re.fullmatch("ab")->group(), "ab");
  EXPECT_FALSE(re.fullmatch("abc"));
  EXPECT_FALSE(Regex("b").match("ab"));
  EXPECT_EQ(Regex("b").search("ab")->start(), 1u);
  // Searching from 1 skips the first 'a' and finds the one at 2. A pos of 4 lies past the 3-byte
  // text and gives no match rather than an error.
  EXPECT_EQ(Regex("a").search("aba", 1)->start(), 2u);
  EXPECT_FALSE(Regex("a").search("aba", 4));
}

TEST(Regex, GroupsByNumberAndName) {
  // Groups are numbered 1 for year, 2 for the optional outer group and 3 for month, so size() is
  // 4. "born " is 5 bytes, so year spans 5..9. The optional part does not match, so group 3 is an
  // empty view with an npos start. An unknown name or an index of 4 throws out_of_range.
  const Regex re(R"((?<year>\d{4})(-(?<month>\d\d))?)");
  const auto m = re.search("born 1850 in \xc3\xa9t\xc3\xa9");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->size(), 4u);
  EXPECT_EQ(m->group("year"), "1850");
  EXPECT_EQ(m->start(1), 5u);
  EXPECT_EQ(m->end(1), 9u);
  EXPECT_FALSE(m->matched(3));
  EXPECT_EQ(m->group("month"), "");
  EXPECT_EQ(m->start(3), std::string_view::npos);
  EXPECT_THROW(m->group("day"), std::out_of_range);
  EXPECT_THROW(m->group(4), std::out_of_range);
}

TEST(Regex, EmptyMatchesFollowPython37) {
  struct Case {
    std::string pattern, subject, substituted;
    Texts pieces;
  };
  // Python 3.7 allows an empty match right after a non-empty one. For "a*" on "baaa", the matches
  // are empty at 0, then "aaa" at 1..4, then empty at 4. That gives "-b--" and the pieces "", "b",
  // "", "". The empty-pattern case shows that empty matches step over whole characters, not bytes.
  const std::vector<Case> cases = {
      {"x*", "abc", "-a-b-c-", {"", "a", "b", "c", ""}},
      {"a*", "baaa", "-b--", {"", "b", "", ""}},
      {R"(\s*)", "a b", "-a--b-", {"", "a", "", "b", ""}},
      {"", "\xc3\xa9\xf0\x9f\x98\x80", "-\xc3\xa9-\xf0\x9f\x98\x80-", {"", "\xc3\xa9", "\xf0\x9f\x98\x80", ""}},
      {",", "a,,b,", "a--b-", {"a", "", "b", ""}},
      {"z", "abc", "abc", {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " on " + c.subject);
    const Regex re(c.pattern);
    EXPECT_EQ(re.sub(c.subject, "-"), c.substituted);
    EXPECT_EQ(re.split(c.subject), c.pieces);
  }
}

TEST(Regex, SubWithFunctionAndCount) {
  const Regex re(R"(\s+)");
  // A count of 2 stops after two replacements, so the third whitespace run stays as it was.
  EXPECT_EQ(re.sub("a\x1f"
                   "b\xe2\x80\xa8"
                   "c\xc2\x85"
                   "d",
                   "_", 2),
            "a_b_c\xc2\x85"
            "d");
  const Regex year(R"((\d+)-(\d+))");
  // Rebuilds each match with its two captured numbers in the other order around the hyphen.
  const auto swap = [](const Regex::Match& m) { return std::string(m.group(2)) + "-" + std::string(m.group(1)); };
  EXPECT_EQ(year.sub("1850-1900, 1901-1950", swap), "1900-1850, 1950-1901");
  const auto spans = year.find_all("1850-1900, 1901-1950");
  ASSERT_EQ(spans.size(), 2u);
  // "1850-1900, " is 11 bytes, so the second match starts at 11 and its 9 bytes end at 20.
  EXPECT_EQ(spans[1].start(), 11u);
  EXPECT_EQ(spans[1].end(), 20u);
}

TEST(Regex, InvalidUtf8SubjectsNeverMatch) {
  const Regex re("a");
  // One invalid byte anywhere makes the whole subject unmatchable, even the valid "a" at 0, and
  // sub hands the text back unchanged.
  EXPECT_FALSE(re.search("a\xff"));
  EXPECT_FALSE(re.match("a\xff"));
  EXPECT_TRUE(re.find_all("a\xff").empty());
  EXPECT_EQ(re.sub("a\xff", "b"), "a\xff");
  // Offset 1 falls inside a two-byte character, so the search finds nothing.
  EXPECT_FALSE(Regex(".").search("\xc3\xa9", 1));  // inside a character
}

TEST(Regex, CatastrophicBacktrackingStopsAtTheLimit) {
  // Forty a's followed by b make (a+)+$ fail only after exponentially many backtracks. The budget
  // cuts this short, and every entry point reports no match instead of hanging or throwing.
  const std::string subject = std::string(40, 'a') + "b";
  const Regex re("(a+)+$");
  EXPECT_FALSE(re.search(subject));
  EXPECT_TRUE(re.find_all(subject).empty());
  EXPECT_EQ(re.sub(subject, "x"), subject);
  const Regex nested("(?:(a|aa)+)+c");
  EXPECT_FALSE(nested.match(subject));
}

TEST(Regex, LongSubjectsMatchWithinTheHeapLimit) {
  // A repeat over 40000 characters fits within 16 MiB. Over 200000 characters it does not, so
  // fullmatch reports false although the text would match.
  const Regex re("(?:a|b)*");
  EXPECT_TRUE(re.fullmatch(std::string(40000, 'a')));
  // One search may not take more than 16 MiB of frames: past that, no match.
  EXPECT_FALSE(re.fullmatch(std::string(200000, 'a')));
}

// Appends whole units until the size is reached, so the result can overshoot. For "BEGIN " and 1
// << 20, that is 174763 units, or 1048578 bytes.
std::string repeated(std::string_view unit, std::size_t size) {
  std::string out;
  while (out.size() < size) out += unit;
  return out;
}

TEST(Regex, OneSearchSpendsOneBudgetAcrossAllItsStartingPositions) {
  // From every start the lazy run reaches the end of the text and fails.
  const Regex block(R"(BEGIN[\s\S]*?END)");
  // With no END anywhere, the lazy run from each of the 174763 starts reaches the end of the text,
  // a quadratic total. The shared budget runs out, and search, find_all and sub all act as if
  // nothing matched.
  const std::string endless = repeated("BEGIN ", 1 << 20);
  EXPECT_FALSE(block.search(endless));
  EXPECT_TRUE(block.find_all(endless).empty());
  EXPECT_EQ(block.sub(endless, "x"), endless);

  // Within the budget a long attempt still finds the leftmost match ...
  const std::string ended = repeated("BEGIN ", 6000) + "END";
  const auto whole = block.search(ended);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->start(), 0u);
  EXPECT_EQ(whole->end(), ended.size());
  // ... and after a long attempt that fails the search goes on where it was.
  const Regex either(R"(a[\s\S]*?Z|b)");
  // The a-branch from 0 scans 5000 dashes looking for Z and fails. The search must then carry on
  // from the next start and find "b" at 1 + 5000 = 5001. match fails because at 0 only the
  // a-branch applies.
  const std::string later = "a" + std::string(5000, '-') + "b a" + std::string(5000, '-') + "b";
  EXPECT_EQ(all_texts(either, later), (Texts{"b", "b"}));
  EXPECT_EQ(either.search(later)->start(), 5001u);
  EXPECT_FALSE(either.match(later));
}

TEST(Regex, MatchAtAPositionSeesTheTextBeforeIt) {
  // The lookbehind inspects the 'a' before pos 1 even though the match is anchored there.
  EXPECT_TRUE(Regex("(?<=a)b").match("ab", 1));
  EXPECT_FALSE(Regex("(?<=c)b").match("ab", 1));
  // match is anchored at pos 0, where 'a' stands, so the later b's are never reached.
  EXPECT_FALSE(Regex("b").match("abb", 0));
  EXPECT_FALSE(
      Regex("b").match("\xc3\xa9"
                       "b",
                       1));  // inside a character
}

TEST(Regex, ManySearchesFromPositionsInOneSubject) {
  // The text is 1 << 20 bytes with a 'y' at every offset of 63 mod 64. Searching from each
  // multiple of 64 finds the next 'y', which gives 16384 hits. The UTF-8 check runs once, when the
  // Subject is built.
  const std::string text = repeated(std::string(63, 'x') + "y", 1 << 20);
  const Regex::Subject subject(text);
  const Regex y("y");
  std::size_t found = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += 64) found += y.search(subject, pos) ? 1 : 0;
  EXPECT_EQ(found, text.size() / 64);
}

TEST(Regex, BadPatternThrowsOnFirstUse) {
  // Construction succeeds, and the compile error surfaces at the first search with the pattern in
  // its message. The second use throws again, so a failed compile is never kept as a usable
  // pattern.
  const Regex re("(unclosed");
  try {
    re.search("x");
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("(unclosed"), std::string::npos) << e.what();
  }
  EXPECT_THROW(re.search("x"), std::logic_error);
}

TEST(Regex, FirstUseFromManyThreads) {
  // Eight threads race the first compile of one shared Regex. Each must see a complete compiled
  // pattern and find the three numbers.
  const Regex re(R"(\d+)");
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(8);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    threads.emplace_back([&, i] { counts[i] = re.find_all("1 22 333").size(); });
  }
  for (std::thread& t : threads) t.join();
  for (const std::size_t n : counts) EXPECT_EQ(n, 3u);
}

}  // namespace
}  // namespace mirn
