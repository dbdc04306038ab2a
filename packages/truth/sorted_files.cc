#include "truth/sorted_files.h"

#include <algorithm>
#include <system_error>

#include "common/errors.h"
#include "common/fs.h"

namespace mirn::truth {

std::vector<std::filesystem::path> json_files_in(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (!fs::is_directory(dir)) return files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= 5 && name.ends_with(".json")) files.push_back(it->path());
  }
  if (ec) throw IoError("cannot list " + dir.string() + ": " + ec.message());
  // Byte order of UTF-8 names is code-point order.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

}  // namespace mirn::truth
