// The JSON files of a folder in the order the listings promise.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "common/fs.h"

namespace mirn::truth {

// Every entry whose name ends in ".json", in code-point order of names;
// empty when the folder does not exist.
std::vector<std::filesystem::path> json_files_in(fs::Env& env, const std::filesystem::path& dir);

// The same entries handed to fn in the same order, holding at most
// batch names at a time: a folder of a million proposals is listed once
// for every batch of them instead of being held in memory.
inline constexpr std::size_t kSortedBatch = std::size_t{1} << 18;
void for_each_json_file(fs::Env& env, const std::filesystem::path& dir,
                        const std::function<void(const std::filesystem::path&)>& fn, std::size_t batch = kSortedBatch);

}  // namespace mirn::truth
