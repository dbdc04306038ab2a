// ai pack through the real engine, and over the external suite of GEDCOM files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/clock.h"
#include "common/testing/harness.h"
#include "common/text.h"

namespace mirn {
namespace {

using testing::lines_of;
using testing::read_file;
using testing::RunResult;
using testing::TempVault;
namespace stdfs = std::filesystem;

// This is the default pack path for project p, dated by the local date of the current time.
std::string today_pack(const TempVault& vault) {
  return (vault.project("p") / ("ai/context-pack-" + clock::local_date(std::time(nullptr)) + ".md")).string();
}

TEST(AiPackCli, WritesPrintsAndRefuses) {
  TempVault vault;
  vault.create_project("p");
  const RunResult written = vault.run({"ai", "pack", "--project", "p"});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, today_pack(vault) + "\n");
  // The default pack is kept as the reference for the stdout and relative-path runs below.
  const std::string pack = read_file(today_pack(vault));

  // --stdout wins over --out: the pack and an empty line, no file.
  const stdfs::path out = vault.dir().path() / "elsewhere/pack.md";
  const RunResult printed = vault.run({"ai", "pack", "--project", "p", "--stdout", "--out", out.string()});
  ASSERT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out, pack + "\n");
  // The out path is absolute under the vault, and no file may appear there.
  EXPECT_FALSE(stdfs::exists(out));

  // A relative --out is taken from the current folder, parents made.
  const RunResult relative =
      vault.run({"ai", "pack", "--project", "p", "--out", "elsewhere/pack.md"}, {.cwd = vault.dir().path()});
  // The relative path is resolved against the vault folder, so it names the same file as out and
  // holds the same bytes as the default pack.
  ASSERT_EQ(relative.status, 0) << relative.err;
  EXPECT_EQ(relative.out, out.string() + "\n");
  EXPECT_EQ(read_file(out), pack);

  // Each case gives the arguments, the exit status (1 for refusals at run time, 2 for parser
  // errors) and a text that stderr must contain.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } failures[] = {
      {{"ai", "pack", "--project", "nosuch"}, 1, "project not found: nosuch\n"},
      {{"ai", "pack", "--project", "p", "--out", (vault.project("p") / "gedcom/truth.ged").string()},
       1,
       "refusing to write the pack inside project folder " + vault.project("p").string() + ": " +
           (vault.project("p") / "gedcom/truth.ged").string() + "\n"},
      {{"ai", "pack"}, 2, "mirn ai pack: error: the following arguments are required: --project\n"},
      {{"ai"}, 2, "mirn ai: error: the following arguments are required: ai_cmd\n"},
  };
  for (const auto& c : failures) {
    const RunResult r = vault.run(c.args);
    // The last argument labels the failing case.
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The identifiers of the INDI records in file order, by a plain line match.
std::vector<std::string> individuals_of(const std::string& bytes) {
  // Only a line of exactly three words "0 @X@ INDI" counts. For example, "0 @I1@ INDI" gives
  // "@I1@", while "0 @@ INDI" is skipped because its identifier has only two characters.
  std::vector<std::string> out;
  for (const std::string& line : text::splitlines(bytes)) {
    const std::vector<std::string> words = text::split_ws(line);
    if (words.size() == 3 && words[0] == "0" && words[2] == "INDI" && words[1].size() > 2 && words[1].front() == '@' &&
        words[1].back() == '@') {
      out.push_back(words[1]);
    }
  }
  return out;
}

TEST(AiPackSuite, PacksEveryImportedTreeAndFailsOnTheRest) {
  const std::vector<stdfs::path> files = testing::gedcom_suite_files();
  // The suite must hold at least 16 files, or the loop proves little.
  ASSERT_GE(files.size(), 16u) << "external suite missing";
  std::size_t packed = 0;
  for (const stdfs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    TempVault vault;
    vault.create_project("p");
    const stdfs::path tree = vault.project("p") / "gedcom/truth.ged";
    const RunResult imported = vault.run({"truth", "import", "--project", "p", file.string()});
    if (imported.status == 0) {
      const RunResult r = vault.run({"ai", "pack", "--project", "p", "--stdout"});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::vector<std::string> people = individuals_of(read_file(file));
      std::vector<std::string> listed;
      std::string more;
      for (const std::string& line : lines_of(r.out)) {
        // A line such as "- `@I1@` …" gives the text from index 3 up to the next backtick, here
        // "@I1@".
        if (line.rfind("- `@", 0) == 0) listed.push_back(line.substr(3, line.find('`', 3) - 3));
        if (line.rfind("- … (", 0) == 0 && line.find("more not listed") != std::string::npos) more = line;
      }
      // The pack lists at most 40 people in file order. For example, 55 people give the first 40
      // and "- … (15 more not listed)"; with 40 or fewer, no such line may appear.
      const std::size_t shown = std::min<std::size_t>(people.size(), 40);
      EXPECT_EQ(listed, std::vector<std::string>(people.begin(), people.begin() + static_cast<long>(shown)));
      EXPECT_EQ(more, people.size() > 40 ? "- … (" + std::to_string(people.size() - 40) + " more not listed)" : "");
      ++packed;
      continue;
    }
    // A tree the import refuses, put in place by hand: the pack fails with
    // the same parse message and writes nothing.
    stdfs::copy_file(file, tree, stdfs::copy_options::overwrite_existing);
    const RunResult r = vault.run({"ai", "pack", "--project", "p"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The pack's message must equal the import's, with the source path replaced by the tree path
    // that the pack reads.
    std::string expected = imported.err;
    if (const auto at = expected.find(file.string()); at != std::string::npos) {
      expected.replace(at, file.string().size(), tree.string());
    }
    EXPECT_EQ(r.err, expected);
    EXPECT_FALSE(stdfs::exists(vault.project("p") / "ai"));
  }
  // At least 8 suite files must import and pack.
  EXPECT_GE(packed, 8u);
}

}  // namespace
}  // namespace mirn
