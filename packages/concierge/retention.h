// The retention note that every bundle carries and the destroy checklist.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/fs.h"
#include "common/project.h"

namespace mirn::concierge {

inline constexpr int DEFAULT_RETENTION_DAYS = 90;

// The local calendar date that many days after the clock's today, YYYY-MM-DD.
std::string default_destroy_by(const clock::Clock& clock, int days = DEFAULT_RETENTION_DAYS);

// templates/RETENTION.md of the package; NotFoundError when it is missing.
std::string load_retention_template();

struct RetentionFields {
  std::optional<std::string> destroy_by;  // default_destroy_by() when absent
  std::string pack_method = "pending";
  std::string operator_name = "operator";
  std::optional<std::string> packed_at;  // now when absent
};

// Fills {{project_id}}, {{packed_at}}, {{destroy_by}}, {{pack_method}} and
// {{operator}}, one after the other in that order; absent fields are read
// from the clock.
std::string render_retention_md(const std::string& project_id, const RetentionFields& fields,
                                const clock::Clock& clock);
std::string render_retention_md(const std::string& template_text, const std::string& project_id,
                                const RetentionFields& fields, const clock::Clock& clock);
std::filesystem::path write_retention_md(fs::Env& env, const std::filesystem::path& path, const std::string& project_id,
                                         const RetentionFields& fields, const clock::Clock& clock);

// The Markdown runbook for destroying a project's local copy. The two lines
// meant to be pasted into a shell quote the vault root and the id when they
// hold anything a shell would read specially.
std::string render_destroy_checklist(const std::string& project_id, const std::filesystem::path& vault_root,
                                     const clock::Clock& clock);
std::filesystem::path write_destroy_checklist(const Vault& vault, const std::string& project_id,
                                              const std::filesystem::path& output);

// A word for a POSIX shell: unchanged when it is made only of
// A-Za-z0-9_./:=@%+,- (and not empty), else in single quotes.
std::string shell_word(const std::string& word);

}  // namespace mirn::concierge
