/*
 * Exercises the writer lock, scratch folders and path confinement on a temporary vault. Another
 * run is stood in for by a second open file that takes a flock of its own.
 */
#include "common/project.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>
#include <set>

#include "common/errors.h"
#include "common/testing/harness.h"

namespace mirn {
namespace {

// Whether another run could take the lock now: a second open file takes it
// only when nobody holds it.
bool free_for_another_run(const fs::Path& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  // LOCK_NB makes the probe answer at once; a lock file that cannot be opened counts as not free.
  const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Closing also lets go of any lock the probe took.
  if (fd >= 0) ::close(fd);
  return free;
}

TEST(ProjectLock, HeldUntilTheLastHoldInTheProcessGoes) {
  testing::TempVault v;
  v.create_project("p");
  const Vault vault = v.handle();
  const Project project = vault.project("p");
  const fs::Path file = project.path(LOCK_FILE_NAME);
  {
    const ProjectLock outer = project.lock();
    EXPECT_FALSE(free_for_another_run(file));
    // Held in an optional so that it can be dropped before outer.
    std::optional<ProjectLock> inner(project.lock());  // the same process holds it again at once
    inner.reset();
    // Still held, because one hold of the process remains.
    EXPECT_FALSE(free_for_another_run(file));
  }
  EXPECT_TRUE(free_for_another_run(file));
}

TEST(ProjectLock, AnotherHolderMakesTheProjectBusyAfterTheWait) {
  testing::TempVault v;
  v.create_project("p");
  const Vault vault = v.handle();
  const Project project = vault.project("p");
  const int other = ::open(project.path(LOCK_FILE_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // Nobody holds it yet, so the blocking flock returns at once.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  // 0.05 seconds gives a 50 ms wait before BusyError.
  const testing::ScopedEnv wait(std::string(ENV_LOCK_TIMEOUT), "0.05");
  EXPECT_EQ(testing::failure_of([&] { project.lock(); }), "project busy: p");
  ::close(other);
  // Once the other holder closes, the lock is taken; the returned hold goes at the end of the
  // statement.
  EXPECT_NO_THROW(project.lock());
}

// The scratch folders of killed runs, whose locks nobody holds, go when the
// next run makes one; those of runs still at work stay, and a link is never
// followed.
TEST(ScratchDir, AKilledRunsFolderGoesWithTheNextRunsOne) {
  testing::TempVault v;
  v.create_project("p");
  const Vault vault = v.handle();
  const Project project = vault.project("p");
  const fs::Path root = project.path(SCRATCH_DIR_NAME);
  const auto names = [&] {
    std::set<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(root)) found.insert(e.path().filename().string());
    return found;
  };
  std::optional<ScratchDir> working(std::in_place, project);
  const std::string own = working->path().filename().string();
  EXPECT_EQ(names(), std::set<std::string>{own});
  // These lines set up one folder without a lock file and one with a lock file nobody holds, as
  // killed runs leave them, plus a link to a folder outside the project.
  v.dir().write("p/.scratch/killed-before-locking/part", "half");
  v.dir().write("p/.scratch/killed-later/.lock", "");
  v.dir().write("p/.scratch/killed-later/part", "half");
  const fs::Path outside = v.dir().write("elsewhere/keep", "kept");
  std::filesystem::create_directory_symlink(outside.parent_path(), root / "link");
  {
    const ScratchDir next(project);
    // next's sweep removes both killed folders but keeps the link and working's folder, whose lock
    // is held.
    EXPECT_EQ(names(), (std::set<std::string>{own, next.path().filename().string(), "link"}));
  }
  EXPECT_EQ(names(), (std::set<std::string>{own, "link"}));
  working.reset();
  EXPECT_EQ(names(), std::set<std::string>{"link"});
  // Sweeping did not follow the link into the outside folder.
  EXPECT_EQ(testing::read_file(outside), "kept");
  // A missing project is refused before any folder is made.
  EXPECT_EQ(testing::failure_of([&] { ScratchDir gone(vault.project("nope")); }), "project not found: nope");
}

// Where each link leads decides, not how the path is written.
TEST(ProjectPaths, ALinkThatLeadsOutOfTheFolderIsRefused) {
  testing::TempVault v;
  v.create_project("p");
  const Project project = v.handle().project("p");
  const fs::Path dir = project.dir();
  // up leads to p/raw, root to the vault root and loop to itself, and the two dangling links point
  // inside and outside the folder.
  std::filesystem::create_directory_symlink("../raw", dir / "gedcom/up");  // still inside
  std::filesystem::create_symlink("people/missing.json", dir / "dangling-inside");
  std::filesystem::create_symlink("../../elsewhere", dir / "dangling-outside");
  std::filesystem::create_symlink(v.root(), dir / "root");
  std::filesystem::create_symlink("loop", dir / "loop");
  // root/p/raw passes through a link out of the folder yet lands inside it, while
  // gedcom/up/../../../x leaves it by its written form alone.
  const struct {
    std::string rel;
    bool inside;
  } cases[] = {
      {"gedcom/truth.ged", true},  {"gedcom/up/x.bin", true},       {"dangling-inside", true},
      {"not/yet/made.json", true}, {"gedcom/up/../../p/raw", true}, {"root/p/raw", true},
      {"dangling-outside", false}, {"root/q/raw", false},           {"loop", false},
      {"../q/raw", false},         {"gedcom/up/../../../x", false},
  };
  for (const auto& c : cases) {
    if (c.inside) {
      // path returns dir / rel as written, neither normalized nor resolved.
      EXPECT_EQ(project.path(c.rel), dir / c.rel) << c.rel;
    } else {
      EXPECT_EQ(testing::failure_of([&] { project.path(c.rel); }),
                "refusing a path that leads outside the project: " + (dir / c.rel).string())
          << c.rel;
    }
  }
}

}  // namespace
}  // namespace mirn
