// Which program to start as the engine: MIRN_BIN, a sidecar beside the
// desktop, the development checkout, PATH, ~/.local/bin, and last the
// development runner. Read afresh on every call; nothing is started.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ipc/context.h"
#include "ipc/expected.h"

namespace mirn::desktop {

struct ResolvedBinary {
  Path program;
  std::vector<std::string> prefix_args;  // ["run", "mirn"] for the runner only
  std::string via;                       // "MIRN_BIN", "sidecar", "PATH", "well-known" or "uv-run"
  std::optional<Path> cwd;
};

inline constexpr char kDevRunnerName[] = "mirn-dev-run";

Expected<ResolvedBinary> resolve_mirn_binary(const Context& ctx);

// A regular file after links, with any execute bit: no other access check.
bool is_executable_file(const Path& path);

// The first executable file of that name in the context's PATH; an empty
// element stands for the working folder and gives a relative path.
std::optional<Path> find_on_path(const Context& ctx, const std::string& name);

// The file to start for a resolved engine: a relative program found against
// the desktop's folder stays that file when the engine runs elsewhere.
Path program_to_start(const Context& ctx, const ResolvedBinary& engine);

// The sidecar places of a program named `name`, in the order they are tried:
// beside the executable, its binaries folder (each plain and with the
// triple), then the development checkout's binaries folder.
std::vector<Path> sidecar_candidates(const Context& ctx, const std::string& name);

}  // namespace mirn::desktop
