#include "intake/blob.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/errors.h"
#include "common/fs.h"
#include "common/hash.h"
#include "intake/store.h"

namespace mirn::intake {
namespace {

using std::filesystem::path;

// A regular file (not a link to one) of the right size whose bytes hash to its name.
bool holds_content(const path& blob, const std::string& sha256, std::uint64_t size) {
  struct stat st {};
  if (::lstat(blob.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != size) return false;
  return hash::sha256_file_hex(blob.string()) == sha256;
}

void keep_metadata(const path& copy, const fs::FileStat& source) {
  if (::chmod(copy.c_str(), source.mode) != 0)
    throw IoError("cannot set permissions of " + copy.string() + ": " + std::strerror(errno));
  const timespec times[2] = {{0, UTIME_OMIT}, source.mtime};
  if (::utimensat(AT_FDCWD, copy.c_str(), times, 0) != 0)
    throw IoError("cannot set modification time of " + copy.string() + ": " + std::strerror(errno));
}

}  // namespace

StoredBlob store_blob(const path& source, const path& raw_dir, std::string_view extension) {
  fs::TempFile copy(raw_dir, ".intake-");
  hash::Sha256 sha;
  const fs::FileStat stat = fs::stream_file(source, CHUNK_SIZE, [&](std::string_view piece) {
    sha.update(piece);
    copy.write(piece);
  });
  StoredBlob blob;
  blob.sha256 = sha.hex_digest();
  blob.name = blob.sha256 + std::string(extension);
  blob.path = raw_dir / blob.name;
  if (holds_content(blob.path, blob.sha256, stat.size)) return blob;  // the copy is dropped
  keep_metadata(copy.path(), stat);
  copy.commit(blob.path);
  blob.copied = true;
  return blob;
}

std::unordered_map<std::string, path> blobs_with_extension(const path& raw_dir) {
  std::unordered_map<std::string, path> blobs;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(raw_dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string sha = name.substr(0, 64);
    if (name.size() < 66 || name[64] != '.' || !hash::is_sha256_hex(sha) || !fs::is_regular_file(it->path())) continue;
    auto [slot, added] = blobs.try_emplace(sha, it->path());
    if (!added && name < slot->second.filename().string()) slot->second = it->path();
  }
  return blobs;
}

}  // namespace mirn::intake
