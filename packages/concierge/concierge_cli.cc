/*
 * Wires four subcommands into one `concierge` command family, driven by a constant table where
 * each entry pairs an option-declaring function with a run function. Each run function reads the
 * parsed invocation, hands the work to the engine (pack_project, import_bundle,
 * write_destroy_checklist or destroy_project), prints a one-line summary and, with --json, the
 * result object. Pack and import first obtain a bundle passphrase through bundle_passphrase and
 * wipe it once the engine call returns. Per command, a message template decides which error kinds
 * print bare and which get an "error: " prefix.
 */
#include "concierge/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/errors.h"
#include "common/io.h"
#include "common/paths.h"
#include "concierge/bundle.h"
#include "concierge/destroy.h"
#include "concierge/errors.h"
#include "concierge/retention.h"
#include "concierge/source.h"
#include "vault/crypto.h"
#include "vault/layout.h"
#include "vault/secret_input.h"
#include "vault/secret_sources.h"
#include "vault/tty.h"

namespace mirn::concierge {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// A terminal counts if standard input is one or /dev/tty can be opened; O_NOCTTY keeps the open
// from making it the controlling terminal, and the descriptor is closed at once because only its
// availability matters.
bool has_terminal() {
  if (::isatty(STDIN_FILENO)) return true;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Having no terminal and reading no line give the same refusal, so callers see one message for
// both.
std::string prompt(const char* text) {
  if (!has_terminal()) throw InvalidValueError("passphrase required");
  std::optional<std::string> line = vault::read_hidden_line(text);
  if (!line) throw InvalidValueError("passphrase required");
  return std::move(*line);
}

// The option (with the argv warning), else the first line of standard input
// when the caller hands it over there, else the prompt; a bundle passphrase
// never comes from MIRN_PASSPHRASE, the identity envelope's. A typo when
// sealing would make the bundle unopenable, so the prompt asks twice.
std::string bundle_passphrase(const args::Invocation& inv, bool confirm) {
  // An empty --passphrase counts as not given and falls through to standard input or the prompt; a
  // non-empty one is used but first triggers the warning on standard error.
  if (const auto given = inv.opt_str("passphrase"); given && !given->empty()) {
    vault::warn_secret_in_argv("--passphrase", vault::ENV_PASSPHRASE_STDIN, "passphrase");
    return *given;
  }
  // With this variable set, standard input is the only source tried: a missing line is refused and
  // no prompt follows.
  if (vault::env_is_one(vault::ENV_PASSPHRASE_STDIN)) {
    std::optional<std::string> line = vault::read_stdin_secret_line();
    if (!line) throw InvalidValueError("passphrase required");
    return std::move(*line);
  }
  std::string first = prompt("Bundle passphrase: ");
  // An empty first answer skips the second prompt and goes on to the engine unconfirmed.
  if (confirm && !first.empty()) {
    std::string again = prompt("Confirm bundle passphrase: ");
    // The result is taken before wiping so both copies can be cleared; on a mismatch the first is
    // wiped too, so no typed text outlives the throw.
    const bool same = again == first;
    vault::wipe(again);
    if (!same) {
      vault::wipe(first);
      throw InvalidValueError("passphrases do not match");
    }
  }
  // The caller owns the returned string and wipes it after use, as cmd_pack and cmd_import do.
  return first;
}

// Refusals of the kinds listed stand bare; every other failure, and any
// refused archive member, is prefixed "error: ". All end with status 1.
template <ErrorKind... bare>
std::string message(const Error& e) {
  // The fold is true when the kind matches any listed one; an empty list folds to false, so
  // message<> prefixes everything. A BundleExtractError is prefixed even when its kind is listed:
  // for import, "passphrase required" prints bare, but a refused member prints "error: refused
  // bundle member ...".
  const bool plain = dynamic_cast<const BundleExtractError*>(&e) == nullptr && ((e.kind() == bare) || ...);
  return (plain ? "" : "error: ") + std::string(e.what());
}

ExitStatus cmd_pack(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  // The passphrase is confirmed before any packing starts, so a mismatch leaves nothing written.
  std::string passphrase = bundle_passphrase(args, true);
  PackOptions options;
  options.output = args.opt_str("output");
  options.destroy_by = args.opt_str("destroy_by");
  options.operator_name = args.str("operator");
  // --fernet turns off the preference for age; without it the engine chooses.
  options.prefer_age = !args.flag("fernet");
  const PackResult r = pack_project(ctx.project(), passphrase, options);
  vault::wipe(passphrase);
  io::out_line("packed project=" + r.project_id + " method=" + r.method + " destroy_by=" + r.destroy_by + " \u2192 " +
               r.bundle_path.string());
  // The JSON follows the summary line, so a reader must parse from the first '{'.
  if (args.flag("json")) io::out_line(json::pretty(r.to_json()));
  return ExitStatus::kOk;
}

// Dashed option names are read back in underscore form, as destroy_by in cmd_pack.
void declare_pack(args::Parser& command) {
  command.option("--output", "output bundle path or directory");
  command.option("--passphrase", "bundle passphrase (else prompt)");
  command.option("--destroy-by", "retention destroy-by date YYYY-MM-DD (default +90d)");
  command.option("--operator", "audit actor").default_value("operator");
  command.flag("--fernet", "force Fernet/AES fallback even if age is installed");
  command.flag("--json", "also print result JSON");
}

ExitStatus cmd_import(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const std::filesystem::path bundle = args.str("bundle");
  { const FileSource check(bundle); }  // "bundle not found" before any prompt
  // Opening asks only once; a wrong passphrase surfaces later as an engine error.
  std::string passphrase = bundle_passphrase(args, false);
  // The optional --project renames the imported project; import works on the vault, so its table
  // entry asks for no project.
  const ImportResult r = import_bundle(ctx.vault(), bundle, passphrase, args.opt_str("project"), args.str("operator"));
  vault::wipe(passphrase);
  io::out_line("imported project=" + r.project_id + " method=" + r.method + " \u2192 " + r.project_path.string());
  if (args.flag("json")) io::out_line(json::pretty(r.to_json()));
  return ExitStatus::kOk;
}

// The project here names the one to make, and may be left out.
void declare_import(args::Parser& command) {
  command.option("--bundle", "path to .age or .fernet bundle").required();
  command.option("--project", "override project id on extract");
  command.option("--passphrase", "bundle passphrase (else prompt)");
  command.option("--operator", "audit actor").default_value("operator");
  command.flag("--json");
}

// Without --output the checklist goes to the working directory: project rossi gives
// ./rossi-DESTROY-CHECKLIST.md.
ExitStatus cmd_destroy_checklist(const Context& ctx) {
  const Project& project = ctx.project();
  const std::filesystem::path output = ctx.args().has("output")
                                           ? std::filesystem::path(ctx.args().str("output"))
                                           : std::filesystem::current_path() / (project.id() + "-DESTROY-CHECKLIST.md");
  write_destroy_checklist(ctx.vault(), project.id(), output);
  io::out_line("wrote destroy checklist \u2192 " + output.string());
  return ExitStatus::kOk;
}

void declare_destroy_checklist(args::Parser& command) { command.option("--output", "markdown output path"); }

ExitStatus cmd_destroy(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  // The --confirm text goes through unchanged; destroy_project refuses any value other than its
  // token with a PermissionError.
  const DestroyResult r = destroy_project(ctx.project(), args.str("confirm"), args.str("operator"));
  io::out_line("destroyed project=" + r.project_id + " path=" + r.path.string());
  if (args.flag("json")) io::out_line(json::pretty(r.to_json()));
  return ExitStatus::kOk;
}

void declare_destroy(args::Parser& command) {
  command.option("--confirm", "must be exactly DESTROY").required();
  command.option("--operator", "audit actor").default_value("operator");
  command.flag("--json");
}

// The template arguments list the kinds each command prints bare: four for pack, two for import,
// none for destroy-checklist, three for destroy.
constexpr command::Command kCommands[] = {
    {.name = "pack",
     .help = "tar project + encrypt (age preferred, Fernet fallback)",
     .declare = declare_pack,
     .run = cmd_pack,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = command::kAnyKind, .message = message<kInvalidValue, kNotFound, kIo, kAlreadyExists>}},
    {.name = "import",
     .help = "decrypt + extract bundle into vault (stub)",
     .declare = declare_import,
     .run = cmd_import,
     .failures = {.failed = command::kAnyKind, .message = message<kInvalidValue, kNotFound>}},
    {.name = "destroy-checklist",
     .help = "write DESTROY-CHECKLIST.md runbook",
     .declare = declare_destroy_checklist,
     .run = cmd_destroy_checklist,
     .needs = command::kProject,
     .failures = {.failed = command::kAnyKind, .message = message<>}},
    {.name = "destroy",
     .help = "shred local project after --confirm DESTROY",
     .declare = declare_destroy,
     .run = cmd_destroy,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = command::kAnyKind, .message = message<kPermission, kNotFound, kInvalidValue>}},
};

// The family has no run function of its own; it points at this group, which holds the four
// entries.
constexpr command::Group kGroup{"concierge_cmd", kCommands};
constexpr command::Command kFamily{
    .name = "concierge", .help = "encrypted pack/import + retention/destroy checklist (M12)", .group = &kGroup};

}  // namespace

// A reference to a namespace-scope constant, valid for the whole program run.
const command::Command& concierge_family() { return kFamily; }

}  // namespace mirn::concierge
