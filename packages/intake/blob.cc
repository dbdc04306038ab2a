/*
 * Writes and lists a content-addressed folder of blobs named by SHA-256 plus an extension. Each
 * store function streams the bytes once into a temporary file inside the target folder while
 * hashing them, then drops the copy if an intact blob of that name already exists, or commits it
 * under the hash name otherwise. blobs_with_extension lists the folder once to map each hash to a
 * stored file.
 */
#include "intake/blob.h"

#include "common/errors.h"
#include "common/fs.h"
#include "common/hash.h"
#include "intake/store.h"

namespace mirn::intake {
namespace {

using std::filesystem::path;

// A regular file (not a link to one) of the right size whose bytes hash to its name.
bool holds_content(fs::Env& env, const path& blob, const std::string& sha256, std::uint64_t size) {
  // Stat without following links, so a link to correct bytes does not count as intact and is
  // replaced.
  const fs::FileStat st = env.stat(blob, false);
  if (st.type != fs::FileType::kRegular || st.size != size) return false;
  return hash::sha256_file_hex(env, blob) == sha256;
}

}  // namespace

StoredBlob store_blob(fs::Env& env, const path& source, const path& raw_dir, std::string_view extension) {
  fs::TempFile copy(env, raw_dir, BLOB_TEMP_PREFIX);
  hash::Sha256 sha;
  const fs::FileStat stat = env.stream_file(source, CHUNK_SIZE, [&](std::string_view piece) {
    sha.update(piece);
    copy.write(piece);
  });
  StoredBlob blob;
  blob.sha256 = sha.hex_digest();
  blob.name = blob.sha256 + std::string(extension);
  blob.path = raw_dir / blob.name;
  // An existing file of the right name but wrong bytes or size falls through and is overwritten by
  // the commit.
  if (holds_content(env, blob.path, blob.sha256, stat.size)) return blob;  // the copy is dropped
  // Permission bits and modification time are copied before the rename, so the named blob never
  // shows the temporary file's.
  copy.set_mode_and_mtime(stat.mode, stat.mtime);
  copy.commit(blob.path);
  blob.copied = true;
  return blob;
}

StoredBlob store_streamed_blob(fs::Env& env, const path& raw_dir, std::string_view extension,
                               const std::function<void(const BlobSink&)>& produce, mode_t mode) {
  fs::TempFile copy(env, raw_dir, ".intake-", mode);
  hash::Sha256 sha;
  std::uint64_t size = 0;
  produce([&](std::string_view piece) {
    sha.update(piece);
    copy.write(piece);
    size += piece.size();
  });
  StoredBlob blob;
  blob.sha256 = sha.hex_digest();
  blob.name = blob.sha256 + std::string(extension);
  blob.path = raw_dir / blob.name;
  // The size is counted from the pieces, as there is no source file to stat.
  if (holds_content(env, blob.path, blob.sha256, size)) return blob;
  copy.commit(blob.path);
  blob.copied = true;
  return blob;
}

std::unordered_map<std::string, path> blobs_with_extension(fs::Env& env, const path& raw_dir) {
  std::unordered_map<std::string, path> blobs;
  std::vector<std::string> names;
  try {
    names = env.list_dir(raw_dir);
  } catch (const IoError&) {
    return blobs;  // a missing or unreadable raw/ holds no blob
  }
  for (const std::string& name : names) {
    const std::string sha = name.substr(0, 64);
    // 64 hex digits, a dot and at least one more character, hence 66 at least; other names and
    // non-regular entries are skipped.
    if (name.size() < 66 || name[64] != '.' || !hash::is_sha256_hex(sha) || !env.is_regular_file(raw_dir / name)) {
      continue;
    }
    auto [slot, added] = blobs.try_emplace(sha, raw_dir / name);
    // Of two files with one hash the lexically smaller name wins, so the result does not depend on
    // listing order.
    if (!added && name < slot->second.filename().string()) slot->second = raw_dir / name;
  }
  return blobs;
}

}  // namespace mirn::intake
