/*
 * Builds the retention note from a template by plain placeholder substitution, and renders the
 * Markdown destroy checklist. Fields left absent take their values from the clock. The write
 * functions create the parent folder and then write atomically through fs::Env.
 */
#include "concierge/retention.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/fs.h"
#include "common/paths.h"

namespace mirn::concierge {
namespace {

// Matches are found left to right without overlap. Scanning resumes after each match in the
// original text, so inserted text is not searched again in the same call. A later call does search
// text that an earlier call inserted.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out.append(to);
  }
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

// Characters a POSIX shell reads literally outside quotes.
bool plain_shell_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("_./:=@%+,-").find(c) != std::string_view::npos;
}

}  // namespace

std::string default_destroy_by(const clock::Clock& clock, int days) {
  return clock::local_date_after_days(days, clock.now());
}

std::string load_retention_template() {
  const auto path = paths::package_data("concierge", "templates/RETENTION.md");
  // Package data beside the program, read as the platform gives it.
  fs::Env& env = fs::Env::posix();
  // NotFoundError covers both a path that cannot be resolved and one that is not a regular file.
  if (!path || !env.is_regular_file(*path)) throw NotFoundError("retention template missing: templates/RETENTION.md");
  return env.read_file(*path);
}

// The work is done on a copy, so template_text is left as it is. For example, "{{project_id}}
// until {{destroy_by}}" with id p1 and no destroy_by becomes "p1 until " followed by today's local
// date plus 90 days.
std::string render_retention_md(const std::string& template_text, const std::string& project_id,
                                const RetentionFields& fields, const clock::Clock& clock) {
  std::string text = template_text;
  replace_all(text, "{{project_id}}", project_id);
  replace_all(text, "{{packed_at}}", fields.packed_at ? *fields.packed_at : clock::utc_iso(clock.now()));
  replace_all(text, "{{destroy_by}}", fields.destroy_by ? *fields.destroy_by : default_destroy_by(clock));
  replace_all(text, "{{pack_method}}", fields.pack_method);
  replace_all(text, "{{operator}}", fields.operator_name);
  return text;
}

std::string render_retention_md(const std::string& project_id, const RetentionFields& fields,
                                const clock::Clock& clock) {
  return render_retention_md(load_retention_template(), project_id, fields, clock);
}

std::filesystem::path write_retention_md(fs::Env& env, const std::filesystem::path& path, const std::string& project_id,
                                         const RetentionFields& fields, const clock::Clock& clock) {
  // A bare file name has no parent to create.
  if (path.has_parent_path()) env.create_dirs(path.parent_path());
  env.write_atomic(path, render_retention_md(project_id, fields, clock));
  return path;
}

// An empty word is not plain, so it becomes ''. Inside single quotes, a quote is written as '\''.
// For example, it's becomes 'it'\''s'.
std::string shell_word(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word) plain = plain && plain_shell_char(c);
  if (plain) return word;
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string render_destroy_checklist(const std::string& project_id, const std::filesystem::path& vault_root,
                                     const clock::Clock& clock) {
  // Only the two shell lines quote the root and id; the backticked Markdown lines show them raw.
  const std::string root = vault_root.string();
  const std::string lines[] = {
      "# Concierge destroy checklist",
      "",
      "**project_id:** `" + project_id + "`",
      "**generated_at:** `" + clock::utc_iso(clock.now()) + "`",
      "**vault_root:** `" + root + "`",
      "",
      "## Before destroy",
      "",
      "1. Confirm intake / transfer is complete (or retention `destroy_by` has passed).",
      "2. Confirm any encrypted `concierge-bundle.*` copies you still need are stored",
      "   separately (or intentionally discarded).",
      "3. Confirm you are targeting a **synthetic / disposable** vault path in tests \u2014",
      "   never a live pedigree tree under `~/Desktop/family`.",
      "",
      "## Destroy local vault project copy",
      "",
      "```bash",
      "export MIRN_VAULT_ROOT=" + shell_word(root),
      "mirn concierge destroy --project " + shell_word(project_id) + " --confirm DESTROY",
      "```",
      "",
      "This overwrites file contents (best-effort shred) then removes the project",
      "directory. An audit event `concierge.destroy` and an external receipt under",
      "`" + root + "/.destroy-receipts/` are written **before** shredding.",
      "",
      "## After destroy",
      "",
      "- [ ] Bundle copies wiped or rotated per retention",
      "- [ ] Operator notes destroy_by satisfied",
      "- [ ] No leftover plaintext extracts outside the vault",
  };
  std::string out;
  // Every line, including the last, ends with a newline.
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::filesystem::path write_destroy_checklist(const Vault& vault, const std::string& project_id,
                                              const std::filesystem::path& output) {
  // The vault's own env and clock are used, so the checklist is written and dated the same way as
  // the vault's other files.
  if (output.has_parent_path()) vault.env().create_dirs(output.parent_path());
  vault.env().write_atomic(output, render_destroy_checklist(project_id, vault.root(), vault.clock()));
  return output;
}

}  // namespace mirn::concierge
