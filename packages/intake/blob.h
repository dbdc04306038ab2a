// Writing one blob of the content-addressed store.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/fs.h"

namespace mirn::intake {

// The start of the names of the copies being written.
inline constexpr std::string_view BLOB_TEMP_PREFIX = ".intake-";

struct StoredBlob {
  std::string sha256;
  std::string name;  // sha256 + extension
  std::filesystem::path path;
  bool copied = false;  // false: an intact blob of that name was already there
};

// Copies source into raw_dir in one pass, hashing the bytes as they are
// written to a temporary file there, and renames the copy to the hash of
// exactly those bytes followed by extension. An existing blob of that name
// is kept when its bytes match the name, and replaced when they do not (a
// copy torn by a crash of an older engine). The blob keeps the source's
// modification time and permission bits.
StoredBlob store_blob(fs::Env& env, const std::filesystem::path& source, const std::filesystem::path& raw_dir,
                      std::string_view extension);

// As store_blob, for bytes that arrive in pieces (a download): produce hands
// each piece to the sink as it comes. A failure inside produce leaves nothing
// behind; the blob is named only once every byte is in.
using BlobSink = std::function<void(std::string_view)>;
StoredBlob store_streamed_blob(fs::Env& env, const std::filesystem::path& raw_dir, std::string_view extension,
                               const std::function<void(const BlobSink&)>& produce, mode_t mode = 0644);

// The blobs of raw_dir stored as "<sha256>.<extension>" (a non-empty
// extension), by hash; of several files of one hash, the first by name. One
// listing of the folder; a missing folder holds none.
std::unordered_map<std::string, std::filesystem::path> blobs_with_extension(fs::Env& env,
                                                                            const std::filesystem::path& raw_dir);

}  // namespace mirn::intake
