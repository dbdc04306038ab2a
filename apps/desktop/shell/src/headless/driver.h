// The desktop's commands without a window: one JSON request per line in,
// one reply per line out (serve), or one command from the command line
// (call). Built beside the engine for tests and scripts; never shipped.
#pragma once

#include <cstdio>
#include <istream>
#include <string>

#include "common/json.h"
#include "ipc/commands.h"

namespace mirn::desktop::headless {

// The text a front end without a window shows for a call that did not
// reach its command.
std::string describe(const CallError& error);

// Answers every line of `in` on `out`; main-thread commands in arrival
// order, the others on workers. Returns at the end of input, once every
// pending command has answered.
int serve(Desktop& desktop, std::istream& in, std::FILE* out);

// Runs one command; prints its value as a JSON line on out, or its error on err.
int call(Desktop& desktop, const std::string& command, const std::string& args_json, std::FILE* out, std::FILE* err);

}  // namespace mirn::desktop::headless
