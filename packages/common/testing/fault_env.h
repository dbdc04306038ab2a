// A file environment for tests that fails the N-th write, sync, rename or
// append on request, and can forget what was not synced, as a crash would.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/fs.h"

namespace mirn::testing {

class FaultEnv : public fs::EnvWrapper {
 public:
  enum class Op { kCreate, kWrite, kSync, kRename, kAppend };
  static constexpr std::array<Op, 5> kOps = {Op::kCreate, Op::kWrite, Op::kSync, Op::kRename, Op::kAppend};

  explicit FaultEnv(fs::Env& target = fs::Env::posix()) : EnvWrapper(target) {}

  // The n-th operation of that kind from now on (1: the next one) fails with
  // IoError, as a full disk or a failing device would; 0 cancels.
  void fail_nth(Op op, int n);
  // How many operations of that kind have been asked for.
  int count(Op op) const { return counts_[index(op)]; }

  // A crash: files lose what was written to them after their last sync, and
  // renames whose folder was not synced since are undone.
  void drop_unsynced_data();

  std::unique_ptr<fs::WritableFile> create_temp(const fs::Path& dir, std::string_view prefix, mode_t mode) override;
  std::unique_ptr<fs::WritableFile> open_append(const fs::Path& path) override;
  void rename(const fs::Path& from, const fs::Path& to) override;
  void rename_new(const fs::Path& from, const fs::Path& to) override;
  // Counted as a rename.
  bool exchange(const fs::Path& a, const fs::Path& b) override;
  void sync_dir(const fs::Path& dir) override;

  // Used by the files this environment hands out.
  void count_or_fail(Op op, const fs::Path& path);
  void note_synced(const fs::Path& path, std::uint64_t size) { synced_[path] = size; }

 private:
  static std::size_t index(Op op) { return static_cast<std::size_t>(op); }

  struct Rename {
    fs::Path to;
    std::optional<std::string> replaced;  // what stood at `to` before, if anything
  };

  std::array<int, kOps.size()> counts_{};
  std::array<int, kOps.size()> fail_at_{};
  std::map<fs::Path, std::uint64_t> synced_;  // the synced size of files written here
  std::vector<Rename> unsynced_renames_;
};

}  // namespace mirn::testing
