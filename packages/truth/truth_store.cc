#include "truth/truth_store.h"

#include "capability/claimed_auth.h"
#include "common/errors.h"
#include "common/fs.h"
#include "common/json.h"
#include "truth/gedcom_raw.h"
#include "vault/layout.h"

namespace mirn::truth {
namespace {

constexpr std::string_view kImportIntent = "import_truth";

// The six lines of a new project's tree.
constexpr std::string_view kEmptyTree = "0 HEAD\n1 SOUR mirn\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n0 TRLR\n";

// PermissionError unless the guard grants the write.
void require_standing(const Standing& standing, std::string_view intent,
                      const std::optional<std::string>& claim_text = std::nullopt) {
  Json evidence = Json::object();
  if (standing.prebind_token) evidence["prebind_token"] = *standing.prebind_token;
  if (claim_text && !claim_text->empty()) evidence["claim_text"] = *claim_text;
  const capability::Decision decision = capability::authorize(std::string(intent), standing.channel, evidence);
  if (!decision.ok) {
    throw PermissionError("truth write denied (deny_class=" + decision.deny_class.value_or("channel") +
                          "): " + (decision.reason.empty() ? "truth write denied" : decision.reason));
  }
}

}  // namespace

Path truth_ged_path(const std::string& project_id, const std::optional<std::string>& vault_root) {
  return vault::ensure_project(project_id, vault_root) / std::string(TRUTH_GED_REL);
}

GedcomDocument empty_truth_document() { return parse_gedcom(kEmptyTree); }

void write_truth_gedcom(const Path& path, const GedcomDocument& document, const Standing& standing,
                        std::string_view intent, const std::optional<std::string>& claim_text) {
  require_standing(standing, intent, claim_text);
  _write_gedcom_raw(path, document);
}

std::optional<Path> seed_empty_truth_gedcom(const std::string& project_id, const std::optional<std::string>& vault_root,
                                            const Standing& standing) {
  const Path path = truth_ged_path(project_id, vault_root);
  // A dangling link counts too: an existing tree is never replaced.
  if (fs::exists(path) || fs::is_symlink(path)) return std::nullopt;
  fs::create_dirs(path.parent_path());
  write_truth_gedcom(path, empty_truth_document(), standing, kImportIntent);
  return path;
}

Path import_gedcom(const std::string& project_id, const std::string& source,
                   const std::optional<std::string>& vault_root, const Standing& standing) {
  if (!fs::is_regular_file(source)) throw NotFoundError("GEDCOM not found: " + source);
  const Path path = truth_ged_path(project_id, vault_root);
  fs::create_dirs(path.parent_path());
  // Written as the parsed document would be, without building it: a large
  // tree then needs little more memory than its text twice.
  const std::string tree = normalize_gedcom(read_gedcom_text(source));
  require_standing(standing, kImportIntent);
  fs::write_atomic(path, tree);
  return path;
}

GedcomDocument load_truth_gedcom(const std::string& project_id, const std::optional<std::string>& vault_root) {
  const Path path = truth_ged_path(project_id, vault_root);
  if (!fs::is_regular_file(path)) throw NotFoundError("truth.ged not found for project " + project_id);
  return load_gedcom(path);
}

}  // namespace mirn::truth
