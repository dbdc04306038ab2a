#include "truth/sorted_files.h"

#include <algorithm>
#include <optional>
#include <string>

namespace mirn::truth {

std::vector<std::filesystem::path> json_files_in(fs::Env& env, const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for_each_json_file(env, dir, [&](const std::filesystem::path& file) { files.push_back(file); });
  return files;
}

void for_each_json_file(fs::Env& env, const std::filesystem::path& dir,
                        const std::function<void(const std::filesystem::path&)>& fn, std::size_t batch) {
  if (!env.is_directory(dir)) return;
  batch = std::max<std::size_t>(batch, 1);
  // Each pass keeps the batch smallest names after the last one handed
  // out: whenever twice the batch has gathered, the larger half goes and
  // its least name bounds what may join. Byte order of UTF-8 names is
  // code-point order.
  std::optional<std::string> after;
  std::vector<std::string> names;
  for (;;) {
    names.clear();
    std::optional<std::string> below;
    env.for_each_name(dir, [&](std::string_view name) {
      if (name.size() < 5 || !name.ends_with(".json") || (after && name <= *after) || (below && name >= *below)) return;
      names.emplace_back(name);
      if (names.size() < 2 * batch) return;
      std::nth_element(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(batch), names.end());
      below = std::move(names[batch]);
      names.resize(batch);
    });
    if (names.size() > batch) {
      std::nth_element(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(batch), names.end());
      names.resize(batch);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) fn(dir / name);
    if (names.size() < batch) return;
    after = names.back();
  }
}

}  // namespace mirn::truth
