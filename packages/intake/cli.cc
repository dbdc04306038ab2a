/*
 * Registers the `intake` command family on an argument parser and runs its three subcommands, add,
 * list and read. Each handler takes the project id and vault root from the parsed invocation and
 * calls the store and text-blob functions. Results go to standard output: one line per added file,
 * the pretty-printed manifest, or a note as pretty JSON. Errors become a sanitized line on
 * standard error and an exit status: add maps NotFoundError and InvalidValueError to 1, list
 * catches only NotFoundError (status 1), and read maps not-found to 1 and an invalid value to 2.
 */
#include "intake/cli.h"

#include "common/errors.h"
#include "common/fs.h"
#include "common/io.h"
#include "common/text.h"
#include "intake/store.h"
#include "intake/text_blob.h"
#include "vault/layout.h"

namespace mirn::intake {
namespace {

// Passes the message through text::sanitize before printing it, and returns the given status so a
// catch clause can end the handler in one statement.
int report(const Error& e, int status) {
  io::err_line(text::sanitize(e.what()));
  return status;
}

std::string add_line(const AddResult& r) {
  return std::string(r.copied ? "stored" : "exists") + " " + r.filename + " \u2192 raw/" + r.blob_name +
         " kind=" + r.kind + " tier=" + r.declared_tier + " sha256=" + r.sha256.substr(0, 12) + "\u2026";
}

// Every path is validated before any is stored, so one bad path anywhere ends the run with status
// 1 and nothing copied. After that, files are added one at a time in argument order and each line
// is printed as soon as its file is stored. An error partway through therefore leaves the earlier
// files stored and their lines already printed.
int cmd_add(const args::Invocation& inv) {
  const std::vector<std::string> paths = inv.strings("paths");
  // Every path is checked before the first one is stored.
  for (const std::string& path : paths) {
    if (!fs::is_regular_file(path)) {
      io::err_line("error: not a regular file: " + text::sanitize(path));
      return 1;
    }
  }
  try {
    for (const std::string& path : paths) {
      // The same tier and notes go to every path in the invocation; the tier is absent when --tier
      // was not given.
      io::out_line(
          add_line(add_file(inv.str("project"), path, inv.vault_root(), inv.opt_str("tier"), inv.str("notes"))));
    }
  } catch (const NotFoundError& e) {
    return report(e, 1);
  } catch (const InvalidValueError& e) {
    return report(e, 1);
  }
  return 0;
}

// The whole manifest is loaded into one Json value before anything is printed.
int cmd_list(const args::Invocation& inv) {
  Json manifest;
  try {
    manifest = list_items(inv.str("project"), inv.vault_root());
  } catch (const NotFoundError& e) {
    return report(e, 1);
  }
  io::out_line(json::pretty(manifest));
  return 0;
}

// The note's fields are merged into an object that already holds "ok": true.
int print_note(const TextNote& note) {
  Json out{{"ok", true}};
  out.update(note.as_dict());
  io::out_line(json::pretty(out));
  return 0;
}

// --latest-text wins when both selectors are given. With neither selector, or an empty --sha256,
// the command refuses with status 2. A project with no latest note still succeeds and prints a
// one-line JSON object with "text": null.
int cmd_read(const args::Invocation& inv) {
  const std::string project = inv.str("project");
  try {
    if (inv.flag("latest_text")) {
      const std::optional<TextNote> note = read_latest_text_note(project, inv.vault_root());
      if (note) return print_note(*note);
      io::out_line(json::line(Json{{"ok", true}, {"text", nullptr}, {"project_id", project}}));
      return 0;
    }
    if (inv.str("sha256").empty()) {
      io::err_line("error: --sha256 or --latest-text required");
      return 2;
    }
    return print_note(read_text_blob(project, inv.str("sha256"), inv.vault_root()));
  } catch (const NotFoundError& e) {
    return report(e, 1);
  } catch (const InvalidValueError& e) {
    return report(e, 2);
  }
}

}  // namespace

// Builds the intake subcommand tree. The chosen subcommand's name is kept under "intake_cmd", and
// each subcommand gets its handler through handler().
void register_intake_parser(args::Parser& root) {
  args::Parser& family = root.command("intake", "dump files into project vault (content-addressed)");
  family.commands_dest("intake_cmd");

  args::Parser& add = family.command("add", "copy files into raw/ and update manifest");
  add.positional("paths", "file paths to ingest").nargs(args::Nargs::kOneOrMore);
  add.option("--project", "project id").required();
  // The allowed tiers are exactly the entries of vault::TIERS_INDEX, so adding a tier there widens
  // this option too.
  add.option("--tier", "declared tier (default: family_private; a file taken in again keeps its tier)")
      .choices(std::vector<std::string>(vault::TIERS_INDEX.begin(), vault::TIERS_INDEX.end()));
  add.option("--notes", "notes applied to all items in this invocation").default_value("");
  add.handler(cmd_add);

  args::Parser& list = family.command("list", "print intake-manifest.json");
  list.option("--project", "project id").required();
  list.handler(cmd_list);

  args::Parser& read = family.command("read", "read a saved text note from the vault (reload after reopen)");
  read.option("--project", "project id").required();
  read.option("--sha256", "intake item sha256");
  read.flag("--latest-text", "read newest what-i-know / text note");
  read.handler(cmd_read);
}

}  // namespace mirn::intake
