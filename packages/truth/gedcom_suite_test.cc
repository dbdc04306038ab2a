// The external suite of public GEDCOM samples and torture files, read in
// place and imported through the real engine. What each file should give is
// worked out by an independent reading: the line grammar as a regular
// expression over the standard line split.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/literal.h"
#include "common/regex.h"
#include "common/testing/harness.h"
#include "common/text.h"

namespace mirn {
namespace {

using mirn::testing::read_file;
using mirn::testing::TempVault;
namespace stdfs = std::filesystem;

// The written tree the reading expects, or the failure message.
struct Expectation {
  std::vector<std::string> lines;
  std::string failure;
};

Expectation read_independently(const stdfs::path& file) {
  static const Regex grammar(R"((\d+)\s+(?:(@[^@]+@)\s+)?([A-Za-z0-9_]+)(?:\s+(.*))?)", Regex::kDotAll);
  const std::string bytes = read_file(file);
  if (!text::is_valid_utf8(bytes)) return {{}, "GEDCOM file is not UTF-8: " + file.string()};
  Expectation out;
  for (const std::string& raw : text::splitlines(bytes)) {
    if (text::strip(raw).empty()) continue;
    const auto m = grammar.fullmatch(raw);
    if (!m) return {{}, "invalid GEDCOM line: " + literal(raw)};
    const std::string level = std::to_string(*text::parse_int(m->group(1)));
    if (out.lines.empty() && level != "0" && out.failure.empty())
      out.failure = "GEDCOM line level " + level + " without parent: " + std::string(m->group(3));
    std::string line = level;
    if (m->matched(2)) line += " " + std::string(m->group(2));
    line += " " + std::string(m->group(3));
    if (m->matched(4) && !m->group(4).empty()) line += " " + std::string(m->group(4));
    out.lines.push_back(line);
  }
  if (!out.failure.empty()) out.lines.clear();
  return out;
}

std::vector<std::string> split_lf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(GedcomSuite, ImportsEveryFileThatFitsAndRefusesTheRest) {
  const std::vector<stdfs::path> files = mirn::testing::gedcom_suite_files();
  ASSERT_GE(files.size(), 16u) << "external suite missing";
  TempVault vault;
  vault.create_project("p");
  const stdfs::path tree = vault.project("p") / "gedcom/truth.ged";
  std::size_t imported = 0;
  for (const stdfs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const Expectation expected = read_independently(file);
    const std::string before = read_file(tree);
    const auto r = vault.run({"truth", "import", "--project", "p", file.string()});
    if (expected.failure.empty()) {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, tree.string() + "\n");
      const std::vector<std::string> written = split_lf(read_file(tree));
      ASSERT_EQ(written.size(), expected.lines.size());
      for (std::size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], expected.lines[i]) << "line " << i + 1;
      ++imported;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.substr(0, expected.failure.size()), expected.failure) << r.err;
      EXPECT_EQ(read_file(tree), before);
    }
  }
  // The UTF-8 trees without a byte-order mark that fit the grammar.
  EXPECT_GE(imported, 8u);
}

}  // namespace
}  // namespace mirn
