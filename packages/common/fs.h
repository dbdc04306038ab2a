// File I/O of the engine behind one small interface, so that tests can inject
// faults. Every vault file that holds the user's data is written atomically:
// a temporary file beside the target, flushed and synced, renamed over it,
// then the folder synced. Failures raise IoError naming the path.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirn::fs {

using Path = std::filesystem::path;

class Env {
 public:
  virtual ~Env() = default;
  virtual std::string read_file(const Path& path);
  virtual void write_atomic(const Path& path, std::string_view bytes);
  // One whole record in one write call, then flushed to the disk.
  virtual void append(const Path& path, std::string_view bytes);
  virtual void create_dirs(const Path& path);
};

// The process-wide Env; tests may swap in their own (nullptr restores the default).
Env& env();
void set_env_for_testing(Env* replacement);

std::string read_file(const Path& path);
// nullopt when the file does not exist; other failures raise IoError.
std::optional<std::string> read_file_if_exists(const Path& path);
// The content of a regular file (links followed); nullopt when there is none
// or it cannot be read. One open, one status call: for scans of many files.
std::optional<std::string> read_regular_file(const Path& path);
void write_atomic(const Path& path, std::string_view bytes);
void append(const Path& path, std::string_view bytes);
void create_dirs(const Path& path);

// At most the first max_bytes bytes of a file, for sniffing and bounded reads.
std::string read_head(const Path& path, std::size_t max_bytes);

// The status of a file as stream_file opened it.
struct FileStat {
  mode_t mode = 0;  // permission bits only
  std::timespec mtime{};
  std::uint64_t size = 0;
};
// Reads a file in pieces of at most chunk_size bytes, handing each to sink, so
// that large files are never held whole. Throws IoError.
FileStat stream_file(const Path& path, std::size_t chunk_size, const std::function<void(std::string_view)>& sink);

// Checks that never throw (a broken link or a permission problem is false).
bool is_regular_file(const Path& path);  // follows symbolic links
bool is_directory(const Path& path);     // follows symbolic links
bool exists(const Path& path);           // follows symbolic links
bool is_symlink(const Path& path);

// A temporary file in a folder that becomes a named file only on commit();
// destroyed uncommitted, it is removed. For large streamed writes.
class TempFile {
 public:
  explicit TempFile(const Path& dir, std::string_view prefix = ".tmp-", mode_t mode = 0644);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void write(std::string_view bytes);
  // Flushes, syncs, renames over target (in the same folder) and syncs the folder.
  void commit(const Path& target);
  const Path& path() const { return path_; }

 private:
  Path path_;
  int fd_ = -1;
  bool committed_ = false;
};

// Syncs a folder so that a rename inside it survives a crash.
void sync_dir(const Path& dir);

}  // namespace mirn::fs
