// The `intake` family: taking files into the store, the manifest and
// reading saved notes back.
#include "common/io.h"
#include "common/text.h"
#include "intake/cli.h"
#include "intake/store.h"
#include "intake/text_blob.h"
#include "vault/layout.h"

namespace mirn::intake {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// Same format as the add output the tests expect: the action word, then the name, blob, kind and
// tier, then a 12-character digest prefix and an ellipsis.
std::string add_line(const AddResult& r) {
  return std::string(r.copied ? "stored" : "exists") + " " + r.filename + " \u2192 raw/" + r.blob_name +
         " kind=" + r.kind + " tier=" + r.declared_tier + " sha256=" + r.sha256.substr(0, 12) + "\u2026";
}

// Nothing is caught here. Errors from add_file propagate out of the handler, and kCommands lists
// kNotFound and kInvalidValue as the failures of "add".
ExitStatus cmd_add(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const std::vector<std::string> paths = args.strings("paths");
  // Every path is checked before the first one is stored.
  for (const std::string& path : paths) {
    // The regular-file test goes through the vault's environment. The tests show missing paths,
    // directories, dangling links, FIFOs and /dev/null all fail it, while a link to a regular file
    // passes.
    if (!ctx.vault().env().is_regular_file(path)) {
      io::err_line("error: not a regular file: " + text::sanitize(path));
      return ExitStatus::kFailure;
    }
  }
  for (const std::string& path : paths) {
    io::out_line(add_line(add_file(ctx.project(), path, args.opt_str("tier"), args.str("notes"))));
  }
  return ExitStatus::kOk;
}

// Only the options specific to add are declared here. The project comes through the context,
// because kCommands gives "add" the kProject need.
void declare_add(args::Parser& command) {
  command.positional("paths", "file paths to ingest").nargs(args::Nargs::kOneOrMore);
  command.option("--tier", "declared tier (default: family_private; a file taken in again keeps its tier)")
      .choices(std::vector<std::string>(vault::TIERS_INDEX.begin(), vault::TIERS_INDEX.end()));
  command.option("--notes", "notes applied to all items in this invocation").default_value("");
}

// A manifest of a million items goes out in pieces, never held as a value.
ExitStatus cmd_list(const Context& ctx) {
  // require_exists() is what turns an unknown project into a kNotFound failure before any output.
  // The manifest then goes to stdout as pretty-text pieces, and the closing newline is written
  // here.
  write_manifest_pretty(ctx.project().require_exists(), [](std::string_view piece) { io::out(piece); });
  io::out("\n");
  return ExitStatus::kOk;
}

ExitStatus print_note(const TextNote& note) {
  Json out{{"ok", true}};
  out.update(note.to_json());
  io::out_line(json::pretty(out));
  return ExitStatus::kOk;
}

// --latest-text takes precedence, so a --sha256 given alongside it is ignored.
ExitStatus cmd_read(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  if (args.flag("latest_text")) {
    const std::optional<TextNote> note = read_latest_text_note(ctx.project());
    if (note) return print_note(*note);
    io::out_line(json::line(Json{{"ok", true}, {"text", nullptr}, {"project_id", ctx.project().id()}}));
    return ExitStatus::kOk;
  }
  if (args.str("sha256").empty()) {
    io::err_line("error: --sha256 or --latest-text required");
    // kRefused is the status-2 outcome, the same one used for refused values such as a malformed
    // digest.
    return ExitStatus::kRefused;
  }
  return print_note(read_text_blob(ctx.project(), args.str("sha256")));
}

// Both selectors are optional at the parser level; cmd_read is where it is enforced that one of
// them is present.
void declare_read(args::Parser& command) {
  command.option("--sha256", "intake item sha256");
  command.flag("--latest-text", "read newest what-i-know / text note");
}

// Each entry names its option hook (declare), its handler, what the context must provide (needs),
// and which error kinds count as a failure or a refusal. Only "add" also needs kWrites. "list" has
// no declare hook because it takes no options of its own.
constexpr command::Command kCommands[] = {
    {.name = "add",
     .help = "copy files into raw/ and update manifest",
     .declare = declare_add,
     .run = cmd_add,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = {kNotFound, kInvalidValue}}},
    {.name = "list",
     .help = "print intake-manifest.json",
     .run = cmd_list,
     .needs = command::kProject,
     .failures = {.failed = {kNotFound}}},
    // A value that the command refuses (a malformed sha256, an item that is not text) is status 2.
    {.name = "read",
     .help = "read a saved text note from the vault (reload after reopen)",
     .declare = declare_read,
     .run = cmd_read,
     .needs = command::kProject,
     .failures = {.failed = {kNotFound}, .refused = {kInvalidValue}}},
};

// kGroup ties the subcommand table to the "intake_cmd" key, and kFamily exposes it as the single
// `intake` command.
constexpr command::Group kGroup{"intake_cmd", kCommands};
constexpr command::Command kFamily{
    .name = "intake", .help = "dump files into project vault (content-addressed)", .group = &kGroup};

}  // namespace

// Returns a reference to a constexpr object with static storage, so a caller may keep it for the
// whole run.
const command::Command& intake_family() { return kFamily; }

}  // namespace mirn::intake
