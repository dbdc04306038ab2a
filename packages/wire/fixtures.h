// Where the demonstration's fixture family lives: a source checkout's
// fixtures/rossi, or the copy an installed engine carries beside its data.
#pragma once

#include <filesystem>

#include "common/fs.h"

namespace mirn::wire {

inline constexpr std::string_view ENV_REPO_ROOT = "MIRN_REPO_ROOT";
inline constexpr std::string_view FIXTURES_REL = "fixtures/rossi";
// The top-level build file that marks a source tree.
inline constexpr std::string_view SOURCE_MARKER = "CMakeLists.txt";

// The fixture folder: MIRN_REPO_ROOT when it holds fixtures/rossi; else the
// program's folder, each folder above it and then the working folder, the
// first that holds fixtures/rossi and the build file; else the installed
// share/mirn/fixtures/rossi. NotFoundError when none does.
std::filesystem::path find_fixtures(fs::Env& env);

}  // namespace mirn::wire
