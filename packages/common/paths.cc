/*
 * Locates the user's home and the engine's own files: "~" expansion, path resolution through the
 * error_code overloads of std::filesystem, step-by-step symbolic-link following below a base
 * folder, a component-wise containment test, and searches that start from the running program's
 * file as read through /proc/self/exe. executable() feeds app_version_candidates, source_root and
 * package_data, and an empty result from it makes each of them give nothing. No state is kept
 * between calls.
 */
#include "common/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <vector>

namespace mirn::paths {

Path home_dir() {
  // An empty HOME counts as unset; the password database comes next and "/" is the last resort.
  if (const char* home = std::getenv("HOME"); home && *home) return Path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return Path(pw->pw_dir);
  return Path("/");
}

Path expand_user(std::string_view path) {
  if (path.empty() || path[0] != '~') return Path(std::string(path));
  const auto slash = path.find('/');
  // The user name runs from after "~" to the first slash: "~ann/x" gives slash 4 and so substr(1,
  // 3), "ann"; a bare "~" or "~/x" gives an empty name and so the caller's own home.
  const std::string_view user = path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
  Path home;
  if (user.empty()) {
    home = home_dir();
  } else {
    const passwd* pw = ::getpwnam(std::string(user).c_str());
    // An unknown user leaves the path exactly as written, "~" included.
    if (!pw || !pw->pw_dir) return Path(std::string(path));
    home = pw->pw_dir;
  }
  if (slash == std::string_view::npos) return home;
  // Example: "~/scans" with a home of /home/u becomes /home/u/scans.
  return home / std::string(path.substr(slash + 1));
}

Path resolve(const Path& path) {
  std::error_code ec;
  Path absolute = std::filesystem::absolute(path, ec);
  // If the working folder cannot be had, the path goes on as given.
  if (ec) absolute = path;
  Path out = std::filesystem::weakly_canonical(absolute, ec);
  // Falls back to a purely lexical clean-up, with no links followed.
  if (ec) return absolute.lexically_normal();
  // weakly_canonical keeps a trailing separator for folders that do not exist.
  if (!out.has_filename() && out.has_parent_path() && out != out.root_path()) out = out.parent_path();
  return out;
}

std::optional<Path> follow_links_below(const Path& base, const Path& rel) {
  constexpr int kMaxLinks = 40;  // as the kernel's own bound
  // The components wait in a queue so that a link's target can be pushed to its front and walked
  // in place of the link.
  std::deque<Path> todo(rel.begin(), rel.end());
  Path at = base;
  int links = 0;
  while (!todo.empty()) {
    const Path part = std::move(todo.front());
    todo.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      at = at.parent_path();
      continue;
    }
    // An absolute link target starts again from the root; a relative one carries on from the
    // folder that holds the link.
    if (part == part.root_path()) {
      at = part;
      continue;
    }
    Path next = at / part;
    std::error_code ec;
    // A missing entry also counts as no link, so the walk goes on through parts that do not exist
    // yet.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(next, ec))) {
      at = std::move(next);
      continue;
    }
    // More than 40 links in one walk is taken as a loop.
    if (++links > kMaxLinks) return std::nullopt;
    const Path target = std::filesystem::read_symlink(next, ec);
    if (ec) return std::nullopt;
    todo.insert(todo.begin(), target.begin(), target.end());
  }
  return at;
}

bool is_within(const Path& path, const Path& base) {
  auto p = path.begin();
  // Each component of base must match the one at the same place in path; further components of
  // path are allowed, so "/a/b" lies within "/a" but "/ab" does not.
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // trailing separator of base
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

std::string file_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

Path executable() {
  std::error_code ec;
  // On Linux this link names the program's own file.
  Path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? Path() : exe;
}

std::vector<Path> app_version_candidates() {
  std::vector<Path> out;
  const Path exe = executable();
  if (exe.empty()) return out;
  Path dir = exe.parent_path();
  // Starts two levels above the program's file and stops at the root: for /r/build/bin/mirn the
  // candidates lie below /r/build, /r and /, in that order; at most five.
  for (int level = 2; level <= 6 && dir != dir.parent_path(); ++level) {
    dir = dir.parent_path();
    out.push_back(dir / "apps/desktop/src/lib/appVersion.ts");
  }
  return out;
}

std::optional<Path> source_root() {
  const Path exe = executable();
  if (exe.empty()) return std::nullopt;
  std::error_code ec;
  // A share/mirn folder beside the program's bin/ marks the installed layout, which has no source
  // root.
  if (std::filesystem::exists(exe.parent_path().parent_path() / "share" / "mirn", ec)) return std::nullopt;
  Path dir = exe.parent_path();
  // Up to five folders are tried, starting with the program's own folder and going up.
  for (int i = 0; i < 5 && !dir.empty(); ++i) {
    if (std::filesystem::is_directory(dir / "packages" / "common", ec)) return dir;
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

std::optional<Path> package_data(std::string_view package, std::string_view sub) {
  const Path exe = executable();
  if (exe.empty()) return std::nullopt;
  const Path rel = Path("packages") / std::string(package) / std::string(sub);
  std::error_code ec;
  Path dir = exe.parent_path();
  // Installed layout: <prefix>/bin/mirn with data in <prefix>/share/mirn.
  if (Path installed = dir.parent_path() / "share" / "mirn" / rel; std::filesystem::exists(installed, ec))
    return installed;
  // Source checkout: build/bin/mirn (or deeper) below the folder that holds packages/.
  for (int i = 0; i < 5 && !dir.empty(); ++i) {
    if (Path candidate = dir / rel; std::filesystem::exists(candidate, ec)) return candidate;
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

}  // namespace mirn::paths
