/*
 * Implements Context's environment lookups over its env map and builds the live Context from the
 * running process. raw_var is the base lookup; var adds a UTF-8 check on top. from_process fills
 * env from environ and sets the folders, the two clocks and the UUID source that tests otherwise
 * replace.
 */
#include "ipc/context.h"

#include <unistd.h>

#include "common/ids.h"
#include "common/paths.h"
#include "common/text.h"

// POSIX does not require any header to declare environ, so it is declared here.
extern char** environ;

namespace mirn::desktop {

std::optional<std::string> Context::var(std::string_view name) const {
  auto value = raw_var(name);
  // A set variable holding invalid UTF-8 looks unset to var, while has_var and raw_var still see
  // it.
  if (value && !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The map's transparent std::less<> lets find take a string_view without building a std::string.
bool Context::has_var(std::string_view name) const { return env.find(name) != env.end(); }

std::optional<std::string> Context::raw_var(std::string_view name) const {
  const auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Context::environment() const {
  std::vector<std::string> out;
  out.reserve(env.size());
  // Entries come out in the map's key order, with name and value joined by '=' byte for byte.
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

Context Context::from_process() {
  Context ctx;
  // environ may be null; the loop stops at its terminating null pointer.
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    // The entry is split at the first '=', so values may contain '='. Entries with no '=' are
    // skipped, and emplace keeps the first of any duplicate names.
    if (eq != std::string_view::npos) ctx.env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  std::error_code ec;
  // The error_code overload returns an empty path on failure instead of throwing; temp_dir below
  // works the same way.
  ctx.cwd = std::filesystem::current_path(ec);
  const Path exe = paths::executable();
  if (exe.has_parent_path()) ctx.executable_dir = exe.parent_path();
  ctx.dev_checkout_dir = Path(std::string(built_dev_checkout_dir()));
  ctx.temp_dir = std::filesystem::temp_directory_path(ec);
  ctx.monotonic_now = [] { return std::chrono::steady_clock::now(); };
  ctx.system_now = [] {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(since).count();
    // A clock set before the epoch is clamped to 0 rather than going negative.
    return seconds < 0 ? 0.0 : seconds;
  };
  ctx.uuid4 = [] { return ids::uuid4(); };
  return ctx;
}

// Both strings come from macros fixed at build time.
std::string_view target_triple() { return MIRN_TARGET_TRIPLE; }

std::string_view built_dev_checkout_dir() { return MIRN_DEV_CHECKOUT_DIR; }

}  // namespace mirn::desktop
