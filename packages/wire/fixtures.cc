/*
 * Finds the fixture folder by trying candidates in a fixed order and returning the first that
 * qualifies, throwing NotFoundError when none does.
 */
#include "wire/fixtures.h"

#include <cstdlib>
#include <string>

#include "common/errors.h"
#include "common/paths.h"

namespace mirn::wire {

std::filesystem::path find_fixtures(fs::Env& env) {
  using Path = std::filesystem::path;
  // An unset or empty variable is skipped, and one naming a folder without fixtures/rossi falls
  // through to the next candidate instead of failing.
  if (const char* root = std::getenv(std::string(ENV_REPO_ROOT).c_str()); root && *root) {
    if (Path dir = Path(root) / FIXTURES_REL; env.is_directory(dir)) return dir;
  }
  const auto source_tree = [&env](const Path& dir) {
    return env.is_directory(dir / FIXTURES_REL) && env.is_regular_file(dir / SOURCE_MARKER);
  };
  const Path exe = paths::executable();
  if (!exe.empty()) {
    for (Path dir = exe.parent_path();; dir = dir.parent_path()) {
      if (source_tree(dir)) return dir / FIXTURES_REL;
      // The filesystem root is its own parent, which ends the climb.
      if (dir == dir.parent_path()) break;
    }
  }
  std::error_code ec;
  if (const Path cwd = std::filesystem::current_path(ec); !ec && source_tree(cwd)) return cwd / FIXTURES_REL;
  // An installed engine: <prefix>/bin/mirn with <prefix>/share/mirn/fixtures/rossi.
  if (!exe.empty()) {
    // For /opt/m/bin/mirn this is /opt/m/share/mirn/fixtures/rossi.
    if (Path dir = exe.parent_path().parent_path() / "share/mirn" / FIXTURES_REL; env.is_directory(dir)) return dir;
  }
  throw NotFoundError("fixtures/rossi not found \u2014 run from mirn checkout or set MIRN_REPO_ROOT");
}

}  // namespace mirn::wire
