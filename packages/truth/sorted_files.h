// The JSON files of a folder in the order the listings promise.
#pragma once

#include <filesystem>
#include <vector>

#include "common/fs.h"

namespace mirn::truth {

// Every entry whose name ends in ".json", in code-point order of names;
// empty when the folder does not exist.
std::vector<std::filesystem::path> json_files_in(fs::Env& env, const std::filesystem::path& dir);

}  // namespace mirn::truth
