// File I/O of the engine behind one small interface, so that tests can hand
// in their own and inject faults. Env holds the primitives (open, status,
// list, create, rename, sync); the helpers below it compose them, so a
// wrapper that overrides a primitive sees every use of it.
//
// Every vault file that holds the user's data is written atomically: a
// temporary file beside the target, synced, renamed over it, then the folder
// synced. Failures raise IoError naming the path and the cause.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn::fs {

using Path = std::filesystem::path;

enum class FileType { kNone, kRegular, kDirectory, kSymlink, kOther };

struct FileStat {
  FileType type = FileType::kNone;  // kNone: the status could not be taken
  int error = 0;                    // errno when type is kNone (ENOENT: no such file)
  mode_t mode = 0;                  // permission bits only
  std::uint64_t size = 0;
  std::timespec mtime{};
};

// Bounds on what one read may hold in memory, by kind of file. A file past
// the bound of its kind is refused as an unreadable one is.
inline constexpr std::uint64_t kSmallFileBytes = std::uint64_t{1} << 20;    // version and settings files
inline constexpr std::uint64_t kRecordFileBytes = std::uint64_t{64} << 20;  // one JSON record
inline constexpr std::uint64_t kLargeFileBytes = std::uint64_t{1} << 30;    // trees, the manifest, logs

// An open regular file being read from its start.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Fills as much of buf as the file allows; 0 at the end. Throws IoError.
  virtual std::size_t read(char* buf, std::size_t size) = 0;
  // The status of the open file itself, as it was when opened.
  virtual FileStat stat() = 0;
  virtual const Path& path() const = 0;
};

// A file open for writing.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void sync() = 0;
  virtual void close() = 0;
  // Gives the file these permission bits and this modification time.
  virtual void set_mode_and_mtime(mode_t mode, const std::timespec& mtime) = 0;
  virtual const Path& path() const = 0;
};

// A folder held open, whose entries are opened relative to it: reading a
// million files of one folder spares the walk of its path for each.
class OpenFolder {
 public:
  virtual ~OpenFolder() = default;
  // An entry opened for reading as Env::open_read() opens it, but a link is
  // not followed: nullptr for a symbolic link, whose target the caller
  // checks before it opens it by its path.
  virtual std::unique_ptr<ReadableFile> open_entry(std::string_view name) = 0;
};

// An exclusive lock on a file, held until the object goes.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class Env {
 public:
  virtual ~Env() = default;

  // The real file system; the engine's default.
  static Env& posix();

  // Primitives. Each throws IoError on failure unless it says otherwise.
  // Only a regular file opens (links followed): a FIFO, a device or a folder
  // fails with IoError before anything is read, and opening never waits.
  virtual std::unique_ptr<ReadableFile> open_read(const Path& path) = 0;
  // Never throws; follow_links false describes a link itself.
  virtual FileStat stat(const Path& path, bool follow_links = true) = 0;
  // The names of a folder's entries, in no particular order.
  virtual std::vector<std::string> list_dir(const Path& dir) = 0;
  // The same names handed to fn one at a time, so that a folder of a
  // million files is never listed into memory; by default through list_dir.
  virtual void for_each_name(const Path& dir, const std::function<void(std::string_view)>& fn);
  // The folder held open for OpenFolder::open_entry(); by default through
  // stat() and open_read() of each entry's path.
  virtual std::unique_ptr<OpenFolder> open_folder(const Path& dir);
  // The folder and its missing parents; an existing folder is fine.
  virtual void create_dirs(const Path& dir) = 0;
  // As create_dirs, but the folder itself is for its owner alone (0700),
  // made so when it exists already.
  virtual void create_private_dir(const Path& dir) = 0;
  // A new file in dir, named prefix and random characters, with these
  // permission bits from the start.
  virtual std::unique_ptr<WritableFile> create_temp(const Path& dir, std::string_view prefix, mode_t mode) = 0;
  // Opens (creating) a file to which every write is appended.
  virtual std::unique_ptr<WritableFile> open_append(const Path& path) = 0;
  virtual void rename(const Path& from, const Path& to) = 0;
  // As rename, but never replaces: when something stands at `to` (a file, a
  // folder, a link) it fails with IoError carrying EEXIST.
  virtual void rename_new(const Path& from, const Path& to) = 0;
  // Removes a file; never throws (a temporary file that is gone is fine).
  virtual void remove(const Path& path) noexcept = 0;
  // Makes a rename inside dir survive a crash; best effort.
  virtual void sync_dir(const Path& dir) = 0;
  // An exclusive lock on the file at path (created when missing, never
  // through a link), waiting at most `wait` for another holder to let go;
  // nullptr when it did not.
  virtual std::unique_ptr<FileLock> lock_exclusive(const Path& path, std::chrono::milliseconds wait) = 0;
  // Removes an empty folder.
  virtual void remove_dir(const Path& dir) = 0;
  // Swaps what stands at a and at b in one step, so that neither path is
  // ever without an entry; false where the file system cannot swap.
  virtual bool exchange(const Path& a, const Path& b) = 0;

  // Helpers built on the primitives. A file larger than max_bytes raises
  // IoError (read_regular_file gives nullopt).
  static std::string read_all(ReadableFile& in, std::uint64_t max_bytes = kLargeFileBytes);
  std::string read_file(const Path& path, std::uint64_t max_bytes = kLargeFileBytes);
  // nullopt when there is no such file (ENOENT); any other failure to open
  // or read, a denied permission among them, raises IoError.
  std::optional<std::string> read_file_if_exists(const Path& path, std::uint64_t max_bytes = kLargeFileBytes);
  // The content of a regular file (links followed); nullopt when there is
  // none or it cannot be read. For scans of many files.
  std::optional<std::string> read_regular_file(const Path& path, std::uint64_t max_bytes = kLargeFileBytes);
  // At most the first max_bytes bytes of a file, for sniffing and bounded reads.
  std::string read_head(const Path& path, std::size_t max_bytes);
  // Reads a file in pieces of at most chunk_size bytes, handing each to sink,
  // so that large files are never held whole; returns the file's status.
  FileStat stream_file(const Path& path, std::size_t chunk_size, const std::function<void(std::string_view)>& sink);

  // Removes a file, a link or a folder with everything below it, never
  // following a link; nothing at path is fine.
  void remove_tree(const Path& path);

  void write_atomic(const Path& path, std::string_view bytes, mode_t mode = 0644);
  // As write_atomic, but the file must be new: what stands at path already
  // stays as it is and the write fails with IoError carrying EEXIST.
  void write_new_atomic(const Path& path, std::string_view bytes, mode_t mode = 0644);
  // One whole record in one write call, then synced to the disk.
  void append(const Path& path, std::string_view bytes);

  // Checks that never throw (a broken link or a permission problem is false).
  bool is_regular_file(const Path& path);  // follows symbolic links
  bool is_directory(const Path& path);     // follows symbolic links
  bool exists(const Path& path);           // follows symbolic links
  bool is_symlink(const Path& path);
};

// Forwards every primitive to another Env; tests override the ones they watch.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  Env& target() const { return target_; }

  std::unique_ptr<ReadableFile> open_read(const Path& path) override { return target_.open_read(path); }
  FileStat stat(const Path& path, bool follow_links) override { return target_.stat(path, follow_links); }
  std::vector<std::string> list_dir(const Path& dir) override { return target_.list_dir(dir); }
  void for_each_name(const Path& dir, const std::function<void(std::string_view)>& fn) override {
    target_.for_each_name(dir, fn);
  }
  void create_dirs(const Path& dir) override { target_.create_dirs(dir); }
  void create_private_dir(const Path& dir) override { target_.create_private_dir(dir); }
  std::unique_ptr<WritableFile> create_temp(const Path& dir, std::string_view prefix, mode_t mode) override {
    return target_.create_temp(dir, prefix, mode);
  }
  std::unique_ptr<WritableFile> open_append(const Path& path) override { return target_.open_append(path); }
  void rename(const Path& from, const Path& to) override { target_.rename(from, to); }
  void rename_new(const Path& from, const Path& to) override { target_.rename_new(from, to); }
  void remove(const Path& path) noexcept override { target_.remove(path); }
  void sync_dir(const Path& dir) override { target_.sync_dir(dir); }
  std::unique_ptr<FileLock> lock_exclusive(const Path& path, std::chrono::milliseconds wait) override {
    return target_.lock_exclusive(path, wait);
  }
  void remove_dir(const Path& dir) override { target_.remove_dir(dir); }
  bool exchange(const Path& a, const Path& b) override { return target_.exchange(a, b); }

 private:
  Env& target_;
};

// The start of the names of write_atomic's temporary files for path.
std::string atomic_temp_prefix(const Path& path);
// True for a name that create_temp gave with that prefix.
bool is_temp_name(std::string_view name, std::string_view prefix);

// A temporary file in a folder that becomes a named file only on commit();
// destroyed uncommitted, it is removed. For large streamed writes.
class TempFile {
 public:
  TempFile(Env& env, const Path& dir, std::string_view prefix = ".tmp-", mode_t mode = 0644);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void write(std::string_view bytes) { file_->write(bytes); }
  void set_mode_and_mtime(mode_t mode, const std::timespec& mtime) { file_->set_mode_and_mtime(mode, mtime); }
  // Syncs, closes, renames over target (in the same folder) and syncs the folder.
  void commit(const Path& target);
  // As commit, but never over an existing name (IoError with EEXIST; the
  // temporary file is then removed with the object).
  void commit_new(const Path& target);
  const Path& path() const { return file_->path(); }

 private:
  Env& env_;
  std::unique_ptr<WritableFile> file_;
  bool committed_ = false;
};

// What stood at a path before an operation that changes several files,
// put back unless release() is called: the old bytes, or no file. An
// operation that fails after its first write thus leaves the old state.
class Undo {
 public:
  // Reads what stands at path now (a regular file, or nothing).
  Undo(Env& env, Path path);
  // The state is known already: previous is the file's bytes, nullopt for none.
  Undo(Env& env, Path path, std::optional<std::string> previous);
  ~Undo();
  Undo(Undo&& other) noexcept;
  Undo(const Undo&) = delete;
  Undo& operator=(const Undo&) = delete;
  Undo& operator=(Undo&&) = delete;

  void release() { armed_ = false; }

 private:
  Env* env_;
  Path path_;
  std::optional<std::string> previous_;
  mode_t mode_ = 0644;  // the old file's, when it was read here
  bool armed_ = true;
};

// The folder a file lies in ("." for a bare name).
Path parent_or_dot(const Path& path);

}  // namespace mirn::fs
