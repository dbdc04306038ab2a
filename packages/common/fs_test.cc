#include "common/fs.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/json.h"
#include "common/testing/harness.h"

namespace mirn::fs {
namespace {

std::size_t entries(const Path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const Path target = dir.path() / "tree.ged";
  write_atomic(target, "old\n");
  write_atomic(target, "new\n");
  EXPECT_EQ(read_file(target), "new\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// An Env whose writes fail, as a full disk would.
class FullDisk : public Env {
 public:
  void write_atomic(const Path& path, std::string_view) override { throw IoError("no space left: " + path.string()); }
};

TEST(AtomicWrite, InjectedFaultReachesTheCaller) {
  testing::TempDir dir;
  const Path target = dir.path() / "vault.json";
  json::write_file(target, Json{{"a", 1}});
  FullDisk disk;
  set_env_for_testing(&disk);
  EXPECT_THROW(json::write_file(target, Json{{"a", 2}}), IoError);
  set_env_for_testing(nullptr);
  EXPECT_EQ(read_file(target), "{\n  \"a\": 1\n}\n");
}

TEST(TempFile, UncommittedIsRemovedCommittedIsRenamed) {
  testing::TempDir dir;
  {
    TempFile tmp(dir.path());
    tmp.write("partial");
  }
  EXPECT_EQ(entries(dir.path()), 0u);
  TempFile tmp(dir.path());
  tmp.write("whole");
  tmp.commit(dir.path() / "blob");
  EXPECT_EQ(read_file(dir.path() / "blob"), "whole");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(Append, AddsWholeRecords) {
  testing::TempDir dir;
  const Path log = dir.path() / "log.jsonl";
  append(log, "{\"a\":1}\n");
  append(log, "{\"b\":2}\n");
  EXPECT_EQ(read_file(log), "{\"a\":1}\n{\"b\":2}\n");
  EXPECT_THROW(read_file(dir.path() / "missing"), IoError);
  EXPECT_FALSE(read_file_if_exists(dir.path() / "missing").has_value());
}

}  // namespace
}  // namespace mirn::fs
