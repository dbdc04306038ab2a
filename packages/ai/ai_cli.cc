// The `ai` family: the strip-safe context pack for outside assistants.
#include "ai/cli.h"
#include "ai/pack.h"
#include "common/io.h"

namespace mirn::ai {
namespace {

using command::Context;
using command::ExitStatus;

// The stdout flag is checked first, so it wins over an out path; the pack and a newline are
// printed and no file is written.
ExitStatus cmd_pack(const Context& ctx) {
  if (ctx.args().flag("stdout")) {
    io::out(build_context_pack(ctx.project()));
    io::out("\n");
    return ExitStatus::kOk;
  }
  // Otherwise write_context_pack writes the file at the given path, or at its default when out is
  // absent, and the path it returns is printed.
  const std::optional<std::string> out = ctx.args().opt_str("out");
  io::out_line(
      write_context_pack(ctx.project(), out ? std::optional<std::filesystem::path>(*out) : std::nullopt).string());
  return ExitStatus::kOk;
}

void declare_pack(args::Parser& command) {
  command.option("--out", "optional output path (default: <vault>/<project>/ai/context-pack-DATE.md)").metavar("PATH");
  command.flag("--stdout", "print pack to stdout instead of writing a file");
}

constexpr command::Command kAiCommands[] = {
    {.name = "pack",
     .help = "write a strip-safe context pack for AI assistants (e.g. Claude, ChatGPT)",
     .declare = declare_pack,
     .run = cmd_pack,
     .needs = command::kProject,
     .failures = {.failed = {ErrorKind::kNotFound, ErrorKind::kInvalidValue, ErrorKind::kIo}}},
};

// The group name is what the parser reports when no subcommand follows, as in "required: ai_cmd".
constexpr command::Group kAiGroup{"ai_cmd", kAiCommands};
constexpr command::Command kAiFamily{
    .name = "ai", .help = "strip-safe context packs for AI assistants (e.g. Claude, ChatGPT)", .group = &kAiGroup};

}  // namespace

// Returns the constant family entry, so callers get the same object on every call.
const command::Command& ai_family() { return kAiFamily; }

}  // namespace mirn::ai
