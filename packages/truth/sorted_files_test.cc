/*
 * Tests for_each_json_file, which lists only names ending in lowercase ".json", sorted by byte
 * order. Each batch size passes over the folder again, and every size must give one complete,
 * duplicate-free listing. A folder that does not exist yields nothing.
 */
#include "truth/sorted_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/testing/harness.h"

namespace mirn::truth {
namespace {

// Listed in batches smaller than the folder, the files come in the order of
// one sorted listing, each once.
TEST(SortedFiles, BatchesOfAnySizeGiveOneOrderedListing) {
  mirn::testing::TempDir dir;
  // ".json" passes the five-character minimum and is listed. "x.JSON" and "a.json.txt" are not.
  // "prop_C" sorts before "prop_a" in byte order.
  const std::vector<std::string> names = {"prop_b.json", "prop_C.json", "prop_a.json", "prop_\xc3\xa9.json",
                                          "z.json",      ".json",       "a.json.txt",  "prop_aa.json",
                                          "x.JSON",      "prop_0.json"};
  for (const std::string& name : names) dir.write("p/" + name, "{}");
  std::vector<std::string> want;
  for (const std::string& name : names) {
    if (name.ends_with(".json")) want.push_back(name);
  }
  std::sort(want.begin(), want.end());
  // Sizes 1 to 3 force many passes. want.size() fills exactly one batch, so a second pass finds
  // nothing and ends the listing. 100 holds the whole folder at once.
  for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{3}, want.size(), std::size_t{100}}) {
    std::vector<std::string> got;
    for_each_json_file(
        fs::Env::posix(), dir.path() / "p",
        [&](const std::filesystem::path& file) { got.push_back(file.filename().string()); }, batch);
    EXPECT_EQ(got, want) << "batch " << batch;
  }
  EXPECT_TRUE(json_files_in(fs::Env::posix(), dir.path() / "none").empty());
}

}  // namespace
}  // namespace mirn::truth
