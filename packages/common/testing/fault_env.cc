/*
 * Implements FaultEnv's wrapped file operations. Each operation counts itself by kind in counts_,
 * throws an injected IoError when the count reaches the armed fail_at_ value, and otherwise
 * forwards to target(). Files from create_temp and open_append are wrapped in FaultFile, which
 * counts writes or appends, tracks the file size and records it in synced_ on each sync. Renames
 * stay queued in unsynced_renames_, with whatever they replaced, until sync_dir of the destination
 * folder. drop_unsynced_data then undoes the queued renames and truncates tracked files to their
 * last synced size.
 */
#include "common/testing/fault_env.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/errors.h"

namespace mirn::testing {
namespace {

// Gives the operation's word for the error message. The return after the switch covers values
// outside the enumerators.
const char* name_of(FaultEnv::Op op) {
  switch (op) {
    case FaultEnv::Op::kCreate:
      return "create";
    case FaultEnv::Op::kWrite:
      return "write";
    case FaultEnv::Op::kSync:
      return "sync";
    case FaultEnv::Op::kRename:
      return "rename";
    case FaultEnv::Op::kAppend:
      return "append";
  }
  return "operation";
}

// A file handed out by FaultEnv: each write and sync is counted, and may fail.
class FaultFile final : public fs::WritableFile {
 public:
  // size is what the file already holds when wrapped: 0 for a new temp file, or the existing
  // length for an append.
  FaultFile(FaultEnv& env, std::unique_ptr<fs::WritableFile> file, FaultEnv::Op write_op, std::uint64_t size)
      : env_(env), file_(std::move(file)), write_op_(write_op), size_(size) {}

  void write(std::string_view bytes) override {
    // Counting comes before forwarding, so an injected failure leaves the bytes unwritten and
    // size_ unchanged.
    env_.count_or_fail(write_op_, path());
    file_->write(bytes);
    size_ += bytes.size();
  }
  void sync() override {
    env_.count_or_fail(FaultEnv::Op::kSync, path());
    file_->sync();
    // The size is recorded only after the inner sync returns. A failed or injected sync leaves the
    // earlier synced size in place.
    env_.note_synced(path(), size_);
  }
  void close() override { file_->close(); }
  void set_mode_and_mtime(mode_t mode, const std::timespec& mtime) override { file_->set_mode_and_mtime(mode, mtime); }
  const fs::Path& path() const override { return file_->path(); }

 private:
  FaultEnv& env_;
  std::unique_ptr<fs::WritableFile> file_;
  FaultEnv::Op write_op_;
  std::uint64_t size_;
};

}  // namespace

// The target count is relative to what has been counted so far. With 3 writes counted,
// fail_nth(kWrite, 2) arms 5, so the second write from now fails. An n of 0 disarms.
void FaultEnv::fail_nth(Op op, int n) { fail_at_[index(op)] = n == 0 ? 0 : counts_[index(op)] + n; }

void FaultEnv::count_or_fail(Op op, const fs::Path& path) {
  const int n = ++counts_[index(op)];
  // Disarms after firing, so exactly one operation fails and later ones go through.
  if (fail_at_[index(op)] == n) {
    fail_at_[index(op)] = 0;
    throw IoError(std::string("injected ") + name_of(op) + " failure: " + path.string());
  }
}

std::unique_ptr<fs::WritableFile> FaultEnv::create_temp(const fs::Path& dir, std::string_view prefix, mode_t mode) {
  count_or_fail(Op::kCreate, dir);
  std::unique_ptr<fs::WritableFile> file = target().create_temp(dir, prefix, mode);
  // A new temp file counts as synced at size 0, so a crash before its first sync empties it.
  synced_[file->path()] = 0;
  return std::make_unique<FaultFile>(*this, std::move(file), Op::kWrite, 0);
}

std::unique_ptr<fs::WritableFile> FaultEnv::open_append(const fs::Path& path) {
  const fs::FileStat before = target().stat(path);
  const std::uint64_t size = before.type == fs::FileType::kRegular ? before.size : 0;
  // What stood there before this environment wrote to it counts as synced.
  synced_.try_emplace(path, size);
  std::unique_ptr<fs::WritableFile> file = target().open_append(path);
  return std::make_unique<FaultFile>(*this, std::move(file), Op::kAppend, size);
}

void FaultEnv::rename(const fs::Path& from, const fs::Path& to) {
  count_or_fail(Op::kRename, to);
  Rename undo{to, std::nullopt};
  // Saves the old contents before they are overwritten, so that a crash can put them back.
  if (target().is_regular_file(to)) undo.replaced = target().read_file(to);
  target().rename(from, to);
  unsynced_renames_.push_back(std::move(undo));
  // The synced size follows the file to its new name.
  if (auto it = synced_.find(from); it != synced_.end()) {
    synced_[to] = it->second;
    synced_.erase(it);
  }
}

void FaultEnv::rename_new(const fs::Path& from, const fs::Path& to) {
  count_or_fail(Op::kRename, to);
  target().rename_new(from, to);
  unsynced_renames_.push_back(Rename{to, std::nullopt});
  if (auto it = synced_.find(from); it != synced_.end()) {
    synced_[to] = it->second;
    synced_.erase(it);
  }
}

bool FaultEnv::exchange(const fs::Path& a, const fs::Path& b) {
  // Counted and can fail like a rename, but it is not queued for undo.
  count_or_fail(Op::kRename, b);
  return target().exchange(a, b);
}

void FaultEnv::sync_dir(const fs::Path& dir) {
  target().sync_dir(dir);
  // Only renames whose destination lies directly in this folder become durable.
  std::erase_if(unsynced_renames_, [&](const Rename& r) { return fs::parent_or_dot(r.to) == dir; });
}

void FaultEnv::drop_unsynced_data() {
  // Works newest first. If two renames landed on one path, undoing the later one restores the
  // earlier one's contents, and undoing the earlier one then restores the original.
  for (auto it = unsynced_renames_.rbegin(); it != unsynced_renames_.rend(); ++it) {
    if (it->replaced) {
      target().write_atomic(it->to, *it->replaced);
    } else {
      target().remove(it->to);
    }
    synced_.erase(it->to);
  }
  unsynced_renames_.clear();
  for (const auto& [path, size] : synced_) {
    const fs::FileStat st = target().stat(path);
    // Only files that grew past their synced size are cut back. Missing files and other types are
    // skipped.
    if (st.type == fs::FileType::kRegular && st.size > size) {
      std::filesystem::resize_file(path, size);
    }
  }
  synced_.clear();
}

}  // namespace mirn::testing
