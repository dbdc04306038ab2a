// The retention note that every bundle carries and the destroy checklist.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace mirn::concierge {

inline constexpr int DEFAULT_RETENTION_DAYS = 90;

// The local calendar date that many days after today, YYYY-MM-DD.
std::string default_destroy_by(int days = DEFAULT_RETENTION_DAYS);

// templates/RETENTION.md of the package; NotFoundError when it is missing.
std::string load_retention_template();

struct RetentionFields {
  std::optional<std::string> destroy_by;  // default_destroy_by() when absent
  std::string pack_method = "pending";
  std::string operator_name = "operator";
  std::optional<std::string> packed_at;  // now when absent
};

// Fills {{project_id}}, {{packed_at}}, {{destroy_by}}, {{pack_method}} and
// {{operator}}, one after the other in that order.
std::string render_retention_md(const std::string& project_id, const RetentionFields& fields = {});
std::string render_retention_md(const std::string& template_text, const std::string& project_id,
                                const RetentionFields& fields);
std::filesystem::path write_retention_md(const std::filesystem::path& path, const std::string& project_id,
                                         const RetentionFields& fields = {});

// The Markdown runbook for destroying a project's local copy. The two lines
// meant to be pasted into a shell quote the vault root and the id when they
// hold anything a shell would read specially.
std::string render_destroy_checklist(const std::string& project_id, const std::filesystem::path& vault_root);
std::filesystem::path write_destroy_checklist(const std::string& project_id, const std::filesystem::path& output,
                                              const std::filesystem::path& vault_root);

// A word for a POSIX shell: unchanged when it is made only of
// A-Za-z0-9_./:=@%+,- (and not empty), else in single quotes.
std::string shell_word(const std::string& word);

}  // namespace mirn::concierge
