// The leak scan over small folders: which files it reads, which lines it
// reports and in what order, and where it stops.
#include "share/leak_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/errors.h"
#include "common/testing/harness.h"

namespace mirn::share {
namespace {

using mirn::testing::TempDir;

// Runs the scan with the real POSIX environment on the temporary folder and returns the error
// text, or "<no failure>" when nothing is thrown.
std::string scan(const TempDir& dir, const std::vector<std::string>& ids = {}) {
  return mirn::testing::failure_of([&] { assert_dist_clean(fs::Env::posix(), dir.path(), ids); });
}

// The first line of every hit report; each hit follows on its own line, indented two spaces, as
// "relative path:L<line>: label: text".
constexpr std::string_view kHead = "Share dist privacy assert FAILED — build blocked:";

TEST(LeakScan, ReadsTheTextSuffixesOnly) {
  // Suffixes match in any letter case, and a file named only ".json" in a subfolder is still read;
  // its path is reported relative to the folder with forward slashes.
  for (const std::string name : {"a.md", "a.GED", "a.htm", "a.html", "a.svg", "a.TXT", "a.json", "x/y/.json"}) {
    TempDir dir;
    dir.write(name, "/Users/anna\n");
    EXPECT_EQ(scan(dir), std::string(kHead) + "\n  " + name + ":L1: absolute /Users/ path: /Users/anna") << name;
  }
  // The leading file is also given a full number, to show that no row is tried on these files;
  // "a.ged.bak" is skipped because only the last suffix counts.
  for (const std::string name : {"_headers", "viewer.js", "style.css", "README", "a.ged.bak"}) {
    TempDir dir;
    dir.write(name, "/Users/anna 900-00-1234\n");
    EXPECT_EQ(scan(dir), "<no failure>") << name;
  }
}

// One line may hit several rows, each reported once, in row order; the three-label case holds the
// number twice yet yields one hit. Lookalikes such as "AncestryDNAx", "Dig:x" and a masked
// "XXX-XX-1234" yield nothing.
TEST(LeakScan, EveryRowWithItsLabel) {
  const struct {
    std::string line;
    std::string labels;  // the hits' labels in order
  } cases[] = {
      {"see /opt/x", "absolute /opt/ path"},
      {"in research/digs/padula", "research dig path|research/ layout path"},
      {"DIGS/2", "research dig path"},
      {"research/letters/1.pdf", "research/ layout path"},
      {"research/vault/x", "research/ layout path|vault path"},
      {"an ancestrydna match", "AncestryDNA"},
      {"AncestryDNAx", ""},
      {"Dig: padula", "Dig(s): breadcrumb"},
      {"Digs:\tx", "Dig(s): breadcrumb"},
      {"Dig:x", ""},
      {"SSN 900-00-1234", "full SSN (use last-4 only on site)"},
      {"SSN XXX-XX-1234", ""},
      {"RSSMRA80A01H501U", "codice fiscale"},
      {"/Users/a/opt/ 900001234 900001234",
       "absolute /Users/ path|absolute /opt/ path|full SSN (use last-4 only on site)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("f.txt", c.line + "\n");
    std::string expected;
    // An empty label list means the line must pass; otherwise the labels, separated by '|', become
    // one expected hit each.
    if (!c.labels.empty()) {
      expected = kHead;
      std::size_t start = 0;
      for (;;) {
        // When no '|' is left, bar is npos, so substr takes the rest of the string and the loop
        // ends after this last label.
        const std::size_t bar = c.labels.find('|', start);
        expected += "\n  f.txt:L1: " + c.labels.substr(start, bar - start) + ": " + c.line;
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
    }
    const std::string got = scan(dir);
    EXPECT_EQ(got, expected.empty() ? "<no failure>" : expected) << c.line;
  }
}

// A number or code split by CONC is reported on its head line, showing only that line's text. A
// secret-id hit shows the id rather than the line, and this line holding two ids gives a single
// hit.
TEST(LeakScan, SecretIdsNumbersAcrossLinesAndTheLongLineCut) {
  TempDir dir;
  // At 219 characters this line is longer than the reported text, which is cut to its first 120
  // characters.
  const std::string long_line = "1 NOTE " + std::string(200, 'a') + " 900-00-1234";
  dir.write("tree/family.ged", "0 HEAD\n1 NOTE id 7d3e-1 and 7d3e-2\n1 NOTE SSN 900-00-\n2 CONC 1234\n" + long_line +
                                   "\n1 NOTE cf RSSMRA80\n2 CONC A01H501U\n");
  EXPECT_EQ(scan(dir, {"", "7d3e-2", "7d3e-1"}),
            std::string(kHead) +
                "\n  tree/family.ged:L2: secret_id leak: 7d3e-2"
                "\n  tree/family.ged:L3: full SSN (use last-4 only on site): 1 NOTE SSN 900-00-"
                "\n  tree/family.ged:L5: full SSN (use last-4 only on site): " +
                long_line.substr(0, 120) + "\n  tree/family.ged:L6: codice fiscale: 1 NOTE cf RSSMRA80");
}

// A site's GEDCOM is read as its readers read it: continuation lines joined,
// dashes, spaces, invisible characters and letter case folded. The other
// files keep the plain rows, since a version hash there may hold nine
// digits between letters.
TEST(LeakScan, TheGedcomIsReadAsItsReadersReadIt) {
  // Each case hides the number or code behind one folding: a minus sign, glued letters,
  // underscores, colons, commas, zero-width spaces, full-width digits, lower-case tags or a CONT
  // break.
  const struct {
    std::string lines;
    std::string label;
  } cases[] = {
      {"1 NOTE 900\u221200\u22121234", "full SSN (use last-4 only on site)"},
      {"1 NOTE SSN987-65-4331", "full SSN (use last-4 only on site)"},
      {"1 NOTE 900_00_1234", "full SSN (use last-4 only on site)"},
      {"1 NOTE 900:00:1234", "full SSN (use last-4 only on site)"},
      {"1 NOTE 900,00,1234", "full SSN (use last-4 only on site)"},
      {"1 NOTE 900\u200B00\u200B1234", "full SSN (use last-4 only on site)"},
      {"1 NOTE \uFF19\uFF10\uFF10\uFF10\uFF10\uFF11\uFF12\uFF13\uFF14", "full SSN (use last-4 only on site)"},
      {"1 note SSN 900-00-\n2 conc 1234", "full SSN (use last-4 only on site)"},
      {"1 NOTE cf RSS MRA 80A01 H501U", "codice fiscale"},
      {"1 NOTE cf rss mra\n2 CONT 80a01 h501u", "codice fiscale"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("tree/family.ged", "0 HEAD\n" + c.lines + "\n");
    // The hit shows only the head line, the text before the first line feed.
    const std::string first = c.lines.substr(0, c.lines.find('\n'));
    EXPECT_EQ(scan(dir), std::string(kHead) + "\n  tree/family.ged:L2: " + c.label + ": " + first) << c.lines;
  }
  // Outside GEDCOM the plain rows apply: a number glued to "SSN" and nine digits inside a version
  // hash both pass.
  TempDir version;
  version.write("build.json", "{\"gedcom_version\": \"a123456789bc\", \"note\": \"SSN987-65-4331\"}\n");
  version.write("tree/index.html", "<a href=\"family.ged?v=a123456789bc\">\n");
  EXPECT_EQ(scan(version), "<no failure>");
}

TEST(LeakScan, ASecretIdCutAnywhereOrRewrittenIsFound) {
  const std::string id = "5f0c9a1e-2b7d-4c11-9e3a-7d1b2c3d4e5f";
  const std::string found = std::string(kHead) + "\n  tree/family.ged:L2: secret_id leak: " + id;
  // Every cut point from 1 to size-1, under an upper-case and a lower-case tag; the trailing "ok"
  // and the next NOTE check that the joined value ends at the next line that is not a
  // continuation.
  for (std::size_t at = 1; at < id.size(); ++at) {
    for (const std::string tag : {"CONC", "cont"}) {
      TempDir dir;
      dir.write("tree/family.ged",
                "0 HEAD\n1 NOTE ref " + id.substr(0, at) + "\n2 " + tag + " " + id.substr(at) + " ok\n1 NOTE kept\n");
      EXPECT_EQ(scan(dir, {id}), found) << at << " " << tag;
    }
  }
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper case, the U+2010 and U+2011 hyphens, an added space and a zero-width space are all
  // folded back to the registry form.
  for (const std::string& written : {upper, std::string("5f0c9a1e\u20102b7d\u20114c11-9e3a-7d1b2c3d4e5f"),
                                     std::string("5f0c 9a1e-2b7d-4c11-\u200B9e3a-7d1b2c3d4e5f")}) {
    TempDir dir;
    dir.write("tree/family.ged", "0 HEAD\n1 NOTE ref " + written + "\n");
    EXPECT_EQ(scan(dir, {id}), found) << written;
  }
}

// "a/b.txt" comes before "a-c.txt" because paths compare one component at a time, "a" before
// "a-c.txt". Hits stop at 2 + 1 + 9 = 12, dropping the other 11 lines of b.txt.
TEST(LeakScan, SortedByComponentAndStoppedAtTwelve) {
  TempDir dir;
  dir.write("a-c.txt", "/opt/1\n");
  dir.write("a/b.txt", "/opt/1\n/opt/2\n");
  std::string many;
  for (int i = 0; i < 20; ++i) many += "/opt/" + std::to_string(i) + "\n";
  dir.write("b.txt", many);
  std::string expected(kHead);
  expected += "\n  a/b.txt:L1: absolute /opt/ path: /opt/1\n  a/b.txt:L2: absolute /opt/ path: /opt/2";
  expected += "\n  a-c.txt:L1: absolute /opt/ path: /opt/1";
  for (int i = 0; i < 9; ++i)
    expected += "\n  b.txt:L" + std::to_string(i + 1) + ": absolute /opt/ path: /opt/" + std::to_string(i);
  EXPECT_EQ(scan(dir), expected);
}

TEST(LeakScan, AMissingFolderUnreadableFilesAndBytesThatAreNotUtf8) {
  TempDir dir;
  // A regular file given as the folder is reported exactly like a missing path.
  const fs::Path file = dir.write("dist", "x");
  for (const fs::Path& where : {dir.path() / "none", file}) {
    EXPECT_EQ(mirn::testing::failure_of([&] { assert_dist_clean(fs::Env::posix(), where); }),
              "share dist not found: " + where.string());
  }
  TempDir fifo;
  // A FIFO with a scanned suffix makes the scan throw the read error itself, with no hit header.
  ASSERT_EQ(::mkfifo((fifo.path() / "x.txt").c_str(), 0600), 0);
  EXPECT_EQ(scan(fifo), "cannot read " + (fifo.path() / "x.txt").string() + ": not a regular file");
  TempDir bytes;
  // The byte 0xFF is not UTF-8; it is shown as U+FFFD and the rest of the line is still scanned.
  bytes.write("x.md", "ok\n\xff /Users/x\n");
  EXPECT_EQ(scan(bytes), std::string(kHead) + "\n  x.md:L2: absolute /Users/ path: \ufffd /Users/x");
}

}  // namespace
}  // namespace mirn::share
