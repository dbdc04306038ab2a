// Writing one blob of the content-addressed store.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mirn::intake {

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
StoredBlob store_blob(const std::filesystem::path& source, const std::filesystem::path& raw_dir,
                      std::string_view extension);

}  // namespace mirn::intake
