// Paths the engine needs: the user's home, "~" expansion, resolution of a
// path that need not exist yet (symbolic links followed as far as it does)
// and the package data that lives beside each package.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirn::paths {

using Path = std::filesystem::path;

Path home_dir();
// A leading "~" or "~user" expanded.
Path expand_user(std::string_view path);
// Absolute, with symbolic links followed as far as the path exists and the
// rest normalised; never throws.
Path resolve(const Path& path);
// Where rel, taken below base (a resolved folder), leads: every symbolic
// link on the way followed, a dangling one too, so that what a write there
// would create is known. nullopt when the links go round in circles.
std::optional<Path> follow_links_below(const Path& base, const Path& rel);
// True when path equals base or lies below it (both taken as given).
bool is_within(const Path& path, const Path& base);
// The last component of a path as written, trailing separators ignored
// ("scans/a.png" -> "a.png", "bin/" -> "bin", "/" -> "").
std::string file_name(std::string_view path);
// The running program's own file.
Path executable();
// The desktop interface's version source file, apps/desktop/src/lib/appVersion.ts,
// below the second to the sixth folders that enclose the program, nearest first.
std::vector<Path> app_version_candidates();
// The source checkout that holds the running program (the folder with
// packages/ above build/bin/mirn); nullopt for an installed engine.
std::optional<Path> source_root();
// A data folder or file of a package, e.g. package_data("capability", "manifests"):
// <exe>/../share/mirn/packages/<pkg>/<sub> in the installed layout, else
// packages/<pkg>/<sub> in a source checkout above the program.
std::optional<Path> package_data(std::string_view package, std::string_view sub);

}  // namespace mirn::paths
