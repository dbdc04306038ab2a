// The engine's standard output made into the reply's data: its JSON when the
// whole output is JSON, else a recognised path and the raw text. A pipeline
// run's reply also lists what was read from each document.
#pragma once

#include <string>

#include "common/json.h"
#include "ipc/context.h"
#include "ipc/types.h"

namespace mirn::desktop {

Json normalize_stdout(std::string text);

// For pipeline.run: the engine's JSON recovered from behind its summary
// line, with `reads` computed from the vault's structure files when the
// engine gave none. Reads the vault, writes nothing, never fails.
Json enrich_pipeline_run_data(Json data, const MirnRequest& request, const Context& ctx);

// Commands whose output is a secret the interface shows as it is: a parse
// could turn "0123" or "true" into another value.
bool keeps_raw_output(std::string_view cmd);

}  // namespace mirn::desktop
