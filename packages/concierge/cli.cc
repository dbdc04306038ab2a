/*
 * Registers the concierge command family (pack, import, destroy-checklist, destroy) and their
 * handlers. Each handler reads its options, gets a bundle passphrase where one is needed, calls
 * the bundle or destroy operation, prints one summary line and, with --json, the result as JSON.
 * run_with_prefixes turns any exception into one line on standard error and status 1, printing the
 * message bare for the error kinds a command lists and with "error: " otherwise.
 */
#include "concierge/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>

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

bool has_terminal() {
  // A terminal is present when standard input is one or when the controlling terminal /dev/tty can
  // be opened.
  if (::isatty(STDIN_FILENO)) return true;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string prompt(const char* text) {
  // Without a terminal the error is the same as for a missing passphrase.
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
  // An empty --passphrase counts as not given and falls through to standard input or the prompt.
  if (const auto given = inv.opt_str("passphrase"); given && !given->empty()) {
    vault::warn_secret_in_argv("--passphrase", vault::ENV_PASSPHRASE_STDIN, "passphrase");
    return *given;
  }
  // When the stdin variable is set to one, only the first line of standard input is taken and no
  // prompt is shown.
  if (vault::env_is_one(vault::ENV_PASSPHRASE_STDIN)) {
    std::optional<std::string> line = vault::read_stdin_secret_line();
    if (!line) throw InvalidValueError("passphrase required");
    return std::move(*line);
  }
  std::string first = prompt("Bundle passphrase: ");
  // An empty first answer skips the confirmation and is returned empty, for the operation to
  // refuse.
  if (confirm && !first.empty()) {
    std::string again = prompt("Confirm bundle passphrase: ");
    // The copy is wiped before the comparison's result is acted on, and the first answer is wiped
    // as well when they differ.
    const bool same = again == first;
    vault::wipe(again);
    if (!same) {
      vault::wipe(first);
      throw InvalidValueError("passphrases do not match");
    }
  }
  return first;
}

// Failures of the bare kinds print their message alone, any other failure
// "error: " and the message; both end with status 1.
template <typename Body>
int run_with_prefixes(std::initializer_list<ErrorKind> bare, Body&& body) {
  try {
    return body();
  } catch (const BundleExtractError& e) {
    io::err_line(std::string("error: ") + e.what());
  } catch (const Error& e) {
    // For pack an I/O error prints its message alone, while a permission error prints "error: "
    // and the message.
    const bool plain = std::find(bare.begin(), bare.end(), e.kind()) != bare.end();
    io::err_line((plain ? "" : "error: ") + std::string(e.what()));
  } catch (const std::exception& e) {
    io::err_line(std::string("error: ") + e.what());
  }
  return 1;
}

int cmd_pack(const args::Invocation& inv) {
  return run_with_prefixes(
      {ErrorKind::kInvalidValue, ErrorKind::kNotFound, ErrorKind::kIo, ErrorKind::kAlreadyExists}, [&] {
        // Packing asks twice at the prompt; importing asks once.
        std::string passphrase = bundle_passphrase(inv, true);
        PackOptions options;
        options.output = inv.opt_str("output");
        options.destroy_by = inv.opt_str("destroy_by");
        options.operator_name = inv.str("operator");
        // --fernet turns off the preference for age.
        options.prefer_age = !inv.flag("fernet");
        const PackResult r = pack_project(inv.str("project"), passphrase, inv.vault_root(), options);
        // The passphrase is wiped once the pack returns.
        vault::wipe(passphrase);
        io::out_line("packed project=" + r.project_id + " method=" + r.method + " destroy_by=" + r.destroy_by +
                     " \u2192 " + r.bundle_path.string());
        if (inv.flag("json")) io::out_line(json::pretty(r.to_json()));
        return 0;
      });
}

int cmd_import(const args::Invocation& inv) {
  // BundleImportError is of the invalid-value kind: its refusals stand bare.
  return run_with_prefixes({ErrorKind::kInvalidValue, ErrorKind::kNotFound}, [&] {
    const std::filesystem::path bundle = inv.str("bundle");
    { const FileSource check(bundle); }  // "bundle not found" before any prompt
    std::string passphrase = bundle_passphrase(inv, false);
    const ImportResult r =
        import_bundle(bundle, passphrase, inv.opt_str("project"), inv.vault_root(), inv.str("operator"));
    vault::wipe(passphrase);
    io::out_line("imported project=" + r.project_id + " method=" + r.method + " \u2192 " + r.project_path.string());
    if (inv.flag("json")) io::out_line(json::pretty(r.to_json()));
    return 0;
  });
}

int cmd_destroy_checklist(const args::Invocation& inv) {
  return run_with_prefixes({}, [&] {
    const std::string id = inv.str("project");
    // Called before anything is written; its return value is not used.
    vault::project_dir(id, inv.vault_root());
    // Without --output, project "p1" gets p1-DESTROY-CHECKLIST.md in the current folder.
    const std::filesystem::path output = inv.has("output")
                                             ? std::filesystem::path(inv.str("output"))
                                             : std::filesystem::current_path() / (id + "-DESTROY-CHECKLIST.md");
    write_destroy_checklist(id, output, vault::get_vault_root(inv.vault_root()));
    io::out_line("wrote destroy checklist \u2192 " + output.string());
    return 0;
  });
}

int cmd_destroy(const args::Invocation& inv) {
  // Permission, not-found and invalid-value failures print bare; the rest get "error: ".
  return run_with_prefixes({ErrorKind::kPermission, ErrorKind::kNotFound, ErrorKind::kInvalidValue}, [&] {
    const DestroyResult r =
        destroy_project(inv.str("project"), inv.str("confirm"), inv.vault_root(), inv.str("operator"));
    io::out_line("destroyed project=" + r.project_id + " path=" + r.path.string());
    if (inv.flag("json")) io::out_line(json::pretty(r.to_json()));
    return 0;
  });
}

}  // namespace

void register_concierge_parser(args::Parser& root) {
  args::Parser& family = root.command("concierge", "encrypted pack/import + retention/destroy checklist (M12)");
  // The chosen subcommand's name is stored under "concierge_cmd".
  family.commands_dest("concierge_cmd");

  args::Parser& pack = family.command("pack", "tar project + encrypt (age preferred, Fernet fallback)");
  pack.option("--project", "project id").required();
  pack.option("--output", "output bundle path or directory");
  pack.option("--passphrase", "bundle passphrase (else prompt)");
  pack.option("--destroy-by", "retention destroy-by date YYYY-MM-DD (default +90d)");
  pack.option("--operator", "audit actor").default_value("operator");
  pack.flag("--fernet", "force Fernet/AES fallback even if age is installed");
  pack.flag("--json", "also print result JSON");
  pack.handler(cmd_pack);

  args::Parser& import = family.command("import", "decrypt + extract bundle into vault (stub)");
  import.option("--bundle", "path to .age or .fernet bundle").required();
  import.option("--project", "override project id on extract");
  import.option("--passphrase", "bundle passphrase (else prompt)");
  import.option("--operator", "audit actor").default_value("operator");
  import.flag("--json");
  import.handler(cmd_import);

  args::Parser& checklist = family.command("destroy-checklist", "write DESTROY-CHECKLIST.md runbook");
  checklist.option("--project", "project id").required();
  checklist.option("--output", "markdown output path");
  checklist.handler(cmd_destroy_checklist);

  args::Parser& destroy = family.command("destroy", "shred local project after --confirm DESTROY");
  destroy.option("--project", "project id").required();
  // The destroy command cannot run without the confirmation option.
  destroy.option("--confirm", "must be exactly DESTROY").required();
  destroy.option("--operator", "audit actor").default_value("operator");
  destroy.flag("--json");
  destroy.handler(cmd_destroy);
}

}  // namespace mirn::concierge
