/*
 * Every write of a project's gedcom/truth.ged first passes the claimed-authorization guard.
 * require_truth_standing hands the channel, any prebind token and any claim text to
 * capability::authorize, and turns a refusal into PermissionError. write_truth_gedcom then clears
 * stale temporaries and writes the document. Seeding writes the empty tree only where nothing
 * stands, and import_gedcom normalises the source text and writes it atomically.
 */
#include "truth/truth_store.h"

#include "capability/claimed_auth.h"
#include "common/errors.h"
#include "common/fs.h"
#include "common/json.h"
#include "truth/gedcom_raw.h"
#include "vault/layout.h"

namespace mirn::truth {
namespace {

// Shared by import and seeding, so a prebind standing, which the guard refuses for this intent,
// can neither import nor seed.
constexpr std::string_view kImportIntent = "import_truth";

// The six lines of a new project's tree.
constexpr std::string_view kEmptyTree = "0 HEAD\n1 SOUR mirn\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n0 TRLR\n";

}  // namespace

void require_truth_standing(const Standing& standing, std::string_view intent,
                            const std::optional<std::string>& claim_text) {
  Json evidence = Json::object();
  // An engaged but empty token still goes into the evidence; empty claim text does not.
  if (standing.prebind_token) evidence["prebind_token"] = *standing.prebind_token;
  if (claim_text && !claim_text->empty()) evidence["claim_text"] = *claim_text;
  const capability::Decision decision = capability::authorize(std::string(intent), standing.channel, evidence);
  if (!decision.ok) {
    // Without a deny class the message says "channel", and an empty reason is replaced by a
    // generic one.
    throw PermissionError("truth write denied (deny_class=" + decision.deny_class.value_or("channel") +
                          "): " + (decision.reason.empty() ? "truth write denied" : decision.reason));
  }
}

Path truth_ged_path(const Project& project) { return project.require_exists().path(TRUTH_GED_REL); }

GedcomDocument empty_truth_document() { return parse_gedcom(kEmptyTree); }

void write_truth_gedcom(const Project& project, const GedcomDocument& document, const Standing& standing,
                        std::string_view intent, const std::optional<std::string>& claim_text) {
  require_truth_standing(standing, intent, claim_text);
  const Path path = project.path(TRUTH_GED_REL);
  project.remove_stale_temps_of(path);
  _write_gedcom_raw(project.env(), path, document);
}

namespace {

std::optional<Path> seed_tree(const Project& project, const Standing& standing) {
  const Path path = project.path(TRUTH_GED_REL);
  fs::Env& env = project.env();
  // A dangling link counts too: an existing tree is never replaced.
  if (env.exists(path) || env.is_symlink(path)) return std::nullopt;
  env.create_dirs(path.parent_path());
  write_truth_gedcom(project, empty_truth_document(), standing, kImportIntent);
  return path;
}

}  // namespace

std::optional<Path> seed_empty_truth_gedcom(const Project& project, const Standing& standing) {
  return seed_tree(project.require_exists(), standing);
}

Project create_project(const Vault& vault, const std::string& project_id) {
  // The tree comes before vault.json: a project is never without one.
  return vault::create_layout(vault, project_id, [](const Project& made) { seed_tree(made, {}); });
}

Path import_gedcom(const Project& project, const std::string& source, const Standing& standing) {
  fs::Env& env = project.env();
  // Checked before truth_ged_path, so a missing source is reported even when the project is
  // missing too; a directory fails here as not found.
  if (!env.is_regular_file(source)) throw NotFoundError("GEDCOM not found: " + source);
  Path path = truth_ged_path(project);
  env.create_dirs(path.parent_path());
  // Written as the parsed document would be, without building it: a large
  // tree then needs little more memory than its text twice.
  const std::string tree = normalize_gedcom(read_gedcom_text(env, source));
  // The guard runs only after the source has been read and normalised, so a malformed file is
  // reported before the channel is judged. Either way nothing has been written yet.
  require_truth_standing(standing, kImportIntent);
  project.remove_stale_temps_of(path);
  // The tree is replaced whole; when this fails the old file stays and, as the tests show, no
  // temporary is left.
  env.write_atomic(path, tree);
  return path;
}

GedcomDocument load_truth_gedcom(const Project& project) {
  const Path path = truth_ged_path(project);
  // A missing file gets its own message; a missing project has already failed inside
  // truth_ged_path.
  if (!project.env().is_regular_file(path)) throw NotFoundError("truth.ged not found for project " + project.id());
  return load_gedcom(project.env(), path);
}

}  // namespace mirn::truth
