/*
 * Chooses the engine program by trying places in a fixed order and stops at the first that stat
 * shows to be an executable regular file. Hits made through found carry no prefix arguments and no
 * working folder. Only the runner gets both, and program_to_start uses that folder to keep a
 * relative program naming the same file.
 */
#include "ipc/resolve.h"

#include <sys/stat.h>

namespace mirn::desktop {
namespace {

constexpr char kNotFound[] =
    "mirn binary not found (set MIRN_BIN, install the mirn sidecar beside the app, put mirn on PATH, or install "
    "the development runner mirn-dev-run)";

std::vector<Path> path_folders(const Context& ctx) {
  std::vector<Path> out;
  const auto value = ctx.raw_var("PATH");
  if (!value) return out;
  std::string_view rest = *value;
  for (;;) {
    const auto colon = rest.find(':');
    // Splits on every colon and keeps empty elements: "a::b" gives "a", "", "b". An empty PATH
    // gives one empty element.
    out.emplace_back(std::string(rest.substr(0, colon)));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return out;
}

ResolvedBinary found(Path program, std::string via) {
  return ResolvedBinary{std::move(program), {}, std::move(via), std::nullopt};
}

}  // namespace

std::optional<Path> find_on_path(const Context& ctx, const std::string& name) {
  for (const Path& folder : path_folders(ctx)) {
    // An empty element names the working folder: the candidate stays relative.
    Path candidate = folder.empty() ? Path(name) : folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

Path program_to_start(const Context& ctx, const ResolvedBinary& engine) {
  // Only the runner result has a cwd. Without this join, a relative program would be looked up
  // again against the checkout instead of the desktop's folder.
  if (engine.cwd && engine.program.is_relative()) return ctx.cwd / engine.program;
  return engine.program;
}

bool is_executable_file(const Path& path) {
  struct stat st {};
  // stat follows links, so a dangling link fails and a link to an executable passes. 0111 accepts
  // any one of the owner, group or other execute bits.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::vector<Path> sidecar_candidates(const Context& ctx, const std::string& name) {
  const std::string with_triple = name + "-" + std::string(target_triple());
  std::vector<Path> out;
  if (!ctx.executable_dir.empty()) {
    const Path& e = ctx.executable_dir;
    out = {e / name, e / "binaries" / name, e / with_triple, e / "binaries" / with_triple};
  }
  if (!ctx.dev_checkout_dir.empty()) {
    out.push_back(ctx.dev_checkout_dir / "binaries" / name);
    out.push_back(ctx.dev_checkout_dir / "binaries" / with_triple);
  }
  return out;
}

Expected<ResolvedBinary> resolve_mirn_binary(const Context& ctx) {
  if (const auto bin = ctx.var("MIRN_BIN")) {
    if (is_executable_file(*bin)) return found(*bin, "MIRN_BIN");
    // A set but unusable MIRN_BIN ends the search; later places are not tried.
    return unexpected("MIRN_BIN set but not executable: " + *bin);
  }
  for (const Path& candidate : sidecar_candidates(ctx, "mirn")) {
    if (is_executable_file(candidate)) return found(candidate, "sidecar");
  }
  if (auto program = find_on_path(ctx, "mirn")) return found(std::move(*program), "PATH");
  std::optional<std::string> home = ctx.raw_var("HOME");
  // USERPROFILE is read only when HOME is unset, not when HOME lacks the file.
  if (!home) home = ctx.raw_var("USERPROFILE");
  if (home) {
    const Path local = Path(*home) / ".local" / "bin" / "mirn";
    if (is_executable_file(local)) return found(local, "well-known");
  }
  // The runner starts the engine from a source checkout; builds without one
  // have no runner either.
  if (!ctx.dev_checkout_dir.empty()) {
    std::optional<Path> runner;
    if (const auto uv = ctx.var("UV_BIN"); uv && is_executable_file(*uv)) runner = Path(*uv);
    if (!runner) runner = find_on_path(ctx, kDevRunnerName);
    if (runner) {
      // For a checkout such as checkout/apps/desktop/shell, three levels up is checkout.
      const Path root = ctx.dev_checkout_dir / ".." / ".." / "..";
      std::error_code ec;
      Path canonical = std::filesystem::canonical(root, ec);
      // If canonical fails, for instance because the folder does not exist, the uncanonical path
      // becomes the working folder.
      return ResolvedBinary{std::move(*runner), {"run", "mirn"}, "uv-run", ec ? root : canonical};
    }
  }
  return unexpected(std::string(kNotFound));
}

}  // namespace mirn::desktop
