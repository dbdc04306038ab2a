#include "truth/sorted_files.h"

#include <algorithm>

namespace mirn::truth {

std::vector<std::filesystem::path> json_files_in(fs::Env& env, const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (!env.is_directory(dir)) return files;
  std::vector<std::string> names = env.list_dir(dir);
  // Byte order of UTF-8 names is code-point order.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.size() >= 5 && name.ends_with(".json")) files.push_back(dir / name);
  }
  return files;
}

}  // namespace mirn::truth
