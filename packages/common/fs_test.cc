/*
 * Tests the Env file layer against the real file system and against FaultEnv, a test Env that can
 * fail a chosen kind of call and can forget data that was never synced. They check three kinds of
 * write: atomic writes replace a whole file or leave the old one with no temporary file beside it,
 * new-file writes refuse any existing entry, and a TempFile removes itself unless committed. They
 * also check that reads, streams, listings and open folders behave as the interface promises,
 * directly and through an EnvWrapper. Each test makes its own TempDir, so counts of entries start
 * from an empty folder.
 */
#include "common/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "common/errors.h"
#include "common/json.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"

namespace mirn::fs {
namespace {

using testing::FaultEnv;

// Counts only the direct entries of dir, not those below it; the tests use it to prove that no
// temporary file was left beside a target.
std::size_t entries(const Path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  Env& env = Env::posix();
  const Path target = dir.path() / "tree.ged";
  env.write_atomic(target, "old\n");
  env.write_atomic(target, "new\n");
  EXPECT_EQ(env.read_file(target), "new\n");
  // Only tree.ged remains; a count above 1 would mean a temporary file of one of the two writes
  // leaked.
  EXPECT_EQ(entries(dir.path()), 1u);
}

// Each step of an atomic write may fail; the old file stays whole and no
// temporary file is left behind.
TEST(AtomicWrite, AFailureAtAnyStepKeepsTheOldFile) {
  // The kinds of fault are creating, writing, syncing and renaming the temporary file;
  // fail_nth(op, 1) is set after the first write_file, so it is the second write that fails.
  for (const FaultEnv::Op op :
       {FaultEnv::Op::kCreate, FaultEnv::Op::kWrite, FaultEnv::Op::kSync, FaultEnv::Op::kRename}) {
    testing::TempDir dir;
    FaultEnv env;
    const Path target = dir.path() / "vault.json";
    json::write_file(env, target, Json{{"a", 1}});
    env.fail_nth(op, 1);
    EXPECT_THROW(json::write_file(env, target, Json{{"a", 2}}), IoError) << static_cast<int>(op);
    // The expected text is the first object as write_file laid it out, so any partial second write
    // would show here.
    EXPECT_EQ(env.read_file(target), "{\n  \"a\": 1\n}\n");
    // Even when the rename itself failed, the temporary file is gone and only vault.json remains.
    EXPECT_EQ(entries(dir.path()), 1u);
  }
}

// A new file never replaces what stands at its name: a file, a folder or a
// link (which is not followed either).
TEST(AtomicWrite, ANewFileNeverReplacesAnything) {
  testing::TempDir dir;
  Env& env = Env::posix();
  const Path fresh = dir.path() / "ep_1.json";
  env.write_new_atomic(fresh, "first");
  EXPECT_EQ(env.read_file(fresh), "first");

  const Path folder = dir.path() / "folder";
  std::filesystem::create_directory(folder);
  const Path aim = dir.path() / "aim";
  env.write_atomic(aim, "aim");
  const Path link = dir.path() / "link";
  std::filesystem::create_symlink(aim, link);
  const Path dangling = dir.path() / "dangling";
  std::filesystem::create_symlink(dir.path() / "nothing", dangling);
  // A regular file, a folder, a link to a file and a link to nothing; the dangling link checks
  // that the name itself is tested, not the link's target.
  for (const Path& taken : {fresh, folder, link, dangling}) {
    try {
      env.write_new_atomic(taken, "second");
      ADD_FAILURE() << taken << " was replaced";
    } catch (const IoError& e) {
      EXPECT_EQ(e.error_number(), EEXIST) << taken;
    }
  }
  EXPECT_EQ(env.read_file(fresh), "first");
  EXPECT_EQ(env.read_file(aim), "aim");
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  // Had the write followed the dangling link, "nothing" would now exist.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nothing"));
  // fresh, folder, aim, link and dangling make five, so none of the four refused writes left a
  // temporary file.
  EXPECT_EQ(entries(dir.path()), 5u);  // no temporary file left
}

TEST(FaultEnv, ACrashForgetsWhatWasNotSynced) {
  testing::TempDir dir;
  FaultEnv env;
  const Path log = dir.path() / "log.jsonl";
  // append syncs the record, so "one" survives the crash below.
  env.append(log, "one\n");
  {
    // Written, never synced.
    const std::unique_ptr<WritableFile> out = env.open_append(log);
    // The file is closed at the end of the block without a sync, so "two" is the unsynced data the
    // crash drops.
    out->write("two\n");
  }
  const Path file = dir.path() / "f";
  env.write_atomic(file, "old");
  // Simulates a crash: whatever was not synced is forgotten.
  env.drop_unsynced_data();
  EXPECT_EQ(env.read_file(log), "one\n");
  EXPECT_TRUE(env.exists(file));  // its folder was synced after the rename

  // A rename whose folder was never synced is undone.
  struct NoDirSync : EnvWrapper {
    using EnvWrapper::EnvWrapper;
    // With the folder never synced, the rename is not durable: the crash brings back the old file
    // although the new file's bytes were synced.
    void sync_dir(const Path&) override {}
  };
  // lax forwards every other primitive to env, so its writes land in the state that env's
  // drop_unsynced_data rolls back.
  NoDirSync lax(env);
  lax.write_atomic(file, "new");
  EXPECT_EQ(env.read_file(file), "new");
  env.drop_unsynced_data();
  EXPECT_EQ(env.read_file(file), "old");
}

TEST(TempFile, UncommittedIsRemovedCommittedIsRenamed) {
  testing::TempDir dir;
  Env& env = Env::posix();
  {
    // Destroyed uncommitted at the end of the block, it removes its file, leaving the folder
    // empty.
    TempFile tmp(env, dir.path());
    tmp.write("partial");
  }
  EXPECT_EQ(entries(dir.path()), 0u);
  TempFile tmp(env, dir.path());
  tmp.write("whole");
  // The rename stays within dir, so only blob remains and the count is 1.
  tmp.commit(dir.path() / "blob");
  EXPECT_EQ(env.read_file(dir.path() / "blob"), "whole");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(Append, AddsWholeRecords) {
  testing::TempDir dir;
  Env& env = Env::posix();
  const Path log = dir.path() / "log.jsonl";
  env.append(log, "{\"a\":1}\n");
  env.append(log, "{\"b\":2}\n");
  EXPECT_EQ(env.read_file(log), "{\"a\":1}\n{\"b\":2}\n");
  // read_file throws on a missing file, while read_file_if_exists turns ENOENT alone into nullopt.
  EXPECT_THROW(env.read_file(dir.path() / "missing"), IoError);
  EXPECT_FALSE(env.read_file_if_exists(dir.path() / "missing").has_value());
}

TEST(Env, ReadsWholeHeadsStreamsAndLists) {
  testing::TempDir dir;
  Env& env = Env::posix();
  // 200000 bytes in pieces of 4096 make 48 full pieces and one of 3392, so stream_file must join
  // several pieces, the last a short one.
  const std::string big(200'000, 'x');
  const Path file = dir.write("sub/big", big);
  dir.write("sub/small", "abc");
  EXPECT_EQ(env.read_file(file), big);
  EXPECT_EQ(env.read_head(file, 10), std::string(10, 'x'));
  std::string streamed;
  const FileStat st = env.stream_file(file, 4096, [&](std::string_view piece) { streamed += piece; });
  EXPECT_EQ(streamed, big);
  EXPECT_EQ(st.size, big.size());
  // What was appended after the file was opened is read as well, and a read
  // after the end sees what came since.
  const std::unique_ptr<ReadableFile> growing = env.open_read(dir.path() / "sub/small");
  env.append(dir.path() / "sub/small", "def");
  EXPECT_EQ(Env::read_all(*growing), "abcdef");
  env.append(dir.path() / "sub/small", "g");
  char more[8];
  // After read_all reached the end, a further read returns the one byte appended since: 1 of the 8
  // asked for.
  EXPECT_EQ(growing->read(more, sizeof more), 1u);
  EXPECT_EQ(env.read_file(dir.path() / "sub/small"), "abcdefg");
  dir.write("sub/small", "abc");
  std::vector<std::string> names = env.list_dir(dir.path() / "sub");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"big", "small"}));
  std::vector<std::string> each;
  // for_each_name must give the same set as list_dir; neither order is fixed, hence both are
  // sorted.
  env.for_each_name(dir.path() / "sub", [&](std::string_view name) { each.emplace_back(name); });
  std::sort(each.begin(), each.end());
  EXPECT_EQ(each, names);
  EXPECT_THROW(env.list_dir(dir.path() / "none"), IoError);
  EXPECT_THROW(env.for_each_name(dir.path() / "none", [](std::string_view) {}), IoError);
  // For a folder read_regular_file gives nullopt instead of throwing.
  EXPECT_EQ(env.read_regular_file(dir.path() / "sub"), std::nullopt);  // a folder
  // stat never throws; a missing path is reported through error.
  EXPECT_EQ(env.stat(dir.path() / "none").error, ENOENT);
}

// Entries of an open folder read as open_read() reads them, links left to
// the caller, alike through the system and through a wrapper's primitives.
TEST(Env, AnOpenFolderOpensItsEntriesButNoLink) {
  testing::TempDir dir;
  dir.write("f/a.json", "{}");
  std::filesystem::create_directory(dir.path() / "f/sub");
  std::filesystem::create_symlink(dir.path() / "f/a.json", dir.path() / "f/link.json");
  // A link to itself: following it would fail with a loop, but open_entry must give nullptr
  // without following it.
  std::filesystem::create_symlink("loop.json", dir.path() / "f/loop.json");
  // EnvWrapper does not override open_folder, so this pass runs Env's default open_folder, built
  // on stat() and open_read().
  EnvWrapper wrapped(Env::posix());
  for (Env* env : {&Env::posix(), static_cast<Env*>(&wrapped)}) {
    const std::unique_ptr<OpenFolder> folder = env->open_folder(dir.path() / "f");
    const std::unique_ptr<ReadableFile> a = folder->open_entry("a.json");
    ASSERT_TRUE(a);
    EXPECT_EQ(Env::read_all(*a), "{}");
    EXPECT_EQ(a->path(), dir.path() / "f/a.json");
    EXPECT_EQ(folder->open_entry("link.json"), nullptr);
    EXPECT_EQ(folder->open_entry("loop.json"), nullptr);
    // A missing entry and a folder raise IoError, unlike links, which give nullptr.
    EXPECT_THROW(folder->open_entry("none.json"), IoError);
    EXPECT_THROW(folder->open_entry("sub"), IoError);
    EXPECT_THROW(env->open_folder(dir.path() / "f/a.json"), IoError);
  }
}

}  // namespace
}  // namespace mirn::fs
