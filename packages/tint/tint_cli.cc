// The `tint` family: entity suggestions in Italian text, never written anywhere.
#include "common/io.h"
#include "common/text.h"
#include "tint/annotate.h"
#include "tint/cli.h"

namespace mirn::tint {
namespace {

using command::Context;
using command::ExitStatus;

ExitStatus cmd_annotate(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  std::string text;
  if (const std::optional<std::string> file = args.opt_str("file")) {
    text = read_text_file(ctx.env(), *file);
  } else if (const std::optional<std::string> given = args.opt_str("text")) {
    // Standard input may hold any bytes: bad ones become U+FFFD.
    text = *given == "-" ? text::sanitize(io::in_all()) : *given;
  } else {
    io::err_line("error: provide TEXT or --file");
    return ExitStatus::kRefused;
  }
  const TintResult r = annotate(text, args.opt_str("mode"), args.opt_str("tint_home"));
  if (args.flag("json")) {
    io::out_line(json::pretty(r.to_json(), json::Ascii::kRaw));
    return ExitStatus::kOk;
  }
  io::out_line("mode=" + r.mode + " entities=" + std::to_string(r.entities.size()));
  if (r.skipped_reason) io::out_line("skipped: " + *r.skipped_reason);
  for (const TintEntity& e : r.entities) io::out_line("  [" + e.label + "] " + e.text);
  io::out_line("note: suggestions only \u2014 never auto-merge into truth.ged");
  return ExitStatus::kOk;
}

void declare_annotate(args::Parser& command) {
  command.positional("text", "Italian text, or '-' for stdin (or use --file)").nargs(args::Nargs::kOptional);
  command.option("--file", "read text from file instead of positional");
  command.option("--mode", "force mock or live (default: auto from MIRN_TINT_HOME + RAM)").choices({"mock", "live"});
  command.option("--tint-home", "override MIRN_TINT_HOME (Tint install with lib/*)");
  command.flag("--json", "machine-readable JSON");
}

// The runner's time-out, an unreadable --file and a runner document that is
// no object end through the root's wording; every other failure is its
// message alone.
std::string annotate_message(const Error& e) {
  if (dynamic_cast<const RootError*>(&e) != nullptr) return std::string(e.kind_name()) + ": " + e.what();
  return e.what();
}

constexpr command::Command kCommands[] = {
    {.name = "annotate",
     .help = "NER-style entities from Italian text (mock or live Tint)",
     .declare = declare_annotate,
     .run = cmd_annotate,
     .failures = {.failed = command::kAnyKind, .message = annotate_message}},
};

constexpr command::Group kGroup{"tint_cmd", kCommands};
constexpr command::Command kFamily{
    .name = "tint", .help = "optional Tint Italian NLP (mock default; GPL isolate)", .group = &kGroup};

}  // namespace

const command::Command& tint_family() { return kFamily; }

}  // namespace mirn::tint
