// One engine request, start to end: the argument vector, the confirm gate,
// the engine's location, one run of it with its secrets on standard input,
// and the reply envelope. At most one engine started here runs at a time.
#pragma once

#include <string>
#include <vector>

#include "ipc/allowlist.h"
#include "ipc/confirm.h"
#include "ipc/context.h"
#include "ipc/types.h"

namespace mirn::desktop {

// Blocks for the whole run; never throws for a request.
MirnResponse run_request(const Context& ctx, MirnRequest request, ConfirmStore& store);

// The values masked in the reply's copy of the argument vector.
std::vector<std::string> secrets_to_redact(const BuiltArgv& built);
std::vector<std::string> masked_argv(const BuiltArgv& built);

// MIRN_ENGINE_TIMEOUT in whole seconds (0: none), else 1800.
unsigned engine_timeout_seconds(const Context& ctx);

inline constexpr char kTooOldEngine[] =
    "This Mirn engine is too old for Documents Try reading (--sha). Rebuild the engine beside the desktop (make "
    "build), or run it from the development checkout with UV_BIN set to tools/dev/mirn-dev-run.";

}  // namespace mirn::desktop
