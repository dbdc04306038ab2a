/*
 * Takes files into a project's content-addressed store. add_file checks that the source is a
 * regular file, passes it through the ingest gate, and copies it under raw/ with a name made from
 * its SHA-256 and the extension of its sanitized name. It then records the file in the manifest
 * under that digest. The blob is written before the manifest entry, and an Undo guard removes a
 * blob that this call copied if the manifest step throws. add_files repeats this for each source
 * in turn, and list_items reads the manifest back.
 */
#include "intake/store.h"

#include "common/errors.h"
#include "common/fs.h"
#include "common/hash.h"
#include "common/paths.h"
#include "common/text.h"
#include "intake/blob.h"
#include "intake/kind.h"
#include "intake/manifest.h"
#include "intake/mime_gate.h"

namespace mirn::intake {

Json AddResult::to_json() const {
  return Json{{"project_id", project_id},
              {"source", source},
              {"sha256", sha256},
              {"blob", blob.string()},
              {"blob_name", blob_name},
              {"kind", kind},
              {"declared_tier", declared_tier},
              {"notes", notes},
              {"filename", filename},
              {"copied", copied}};
}

std::string sha256_file(fs::Env& env, const Path& path) { return hash::sha256_file_hex(env, path); }

std::string source_name(const Path& source) { return text::sanitize(paths::file_name(source.string())); }

// The name is the lowercase hex digest followed by whatever file_extension takes from the
// sanitized name. Two sources with equal bytes and the same extension therefore map to one blob.
std::string blob_name(std::string_view sha256, const Path& source) {
  return std::string(sha256) + file_extension(source_name(source));
}

Path raw_blob_path(const Project& project, std::string_view sha256, const Path& source) {
  return project.path("raw") / blob_name(sha256, source);
}

AddResult add_file(const Project& project, const Path& source, const std::optional<std::string>& tier,
                   const std::string& notes) {
  fs::Env& env = project.env();
  // The regular-file check comes before the gate, so a directory or a missing path is reported as
  // NotFoundError and never reaches the gate as a refusal.
  if (!env.is_regular_file(source)) throw NotFoundError("not a regular file: " + text::sanitize(source.string()));
  assert_safe_for_ingest(env, source);
  project.require_exists();
  const Path raw = project.path("raw");
  // A project that has never taken anything in may have no raw/ yet.
  env.create_dirs(raw);
  project.remove_stale_temps(raw, BLOB_TEMP_PREFIX);

  const std::string filename = source_name(source);
  const StoredBlob blob = store_blob(env, source, raw, file_extension(filename));
  // The blob first, then the manifest; a manifest that is damaged or cannot
  // be written takes the new blob away again, so that the project keeps its
  // old state and a refused file leaves nothing stored.
  std::optional<fs::Undo> blob_undo;
  // Only a blob that this call copied is armed for removal. When copied is false, this call did
  // not write the file, so a failed manifest step must leave it in place.
  if (blob.copied) blob_undo.emplace(env, blob.path, std::nullopt);
  // The lambda receives the existing entry for this digest, or null, and returns the item to
  // store. For example, tier "public" gives public; no tier with a stored "x" keeps x; no tier and
  // no stored string gives "family_private".
  const ManifestItem item = upsert_stored_item(project, blob.sha256, [&](const Json* stored) {
    // Content taken in again keeps the tier it was given unless a new one is.
    const Json& stored_tier = stored ? json::member(*stored, "declared_tier") : Json();
    const std::string declared_tier = tier                      ? *tier
                                      : stored_tier.is_string() ? stored_tier.get<std::string>()
                                                                : std::string(DEFAULT_TIER);
    return ManifestItem{blob.sha256, filename, classify_kind(filename), declared_tier, text::sanitize(notes)};
  });
  // Once the manifest is written, the undo is disarmed so the blob stays.
  if (blob_undo) blob_undo->release();
  // source is reported as the caller passed it, while filename is the sanitized last component.
  return AddResult{project.id(), source.string(),    blob.sha256, blob.path,     blob.name,
                   item.kind,    item.declared_tier, item.notes,  item.filename, blob.copied};
}

std::vector<AddResult> add_files(const Project& project, const std::vector<Path>& sources,
                                 const std::optional<std::string>& tier, const std::string& notes) {
  // Checked before the loop so that an empty sources list on a missing project still fails.
  project.require_exists();
  std::vector<AddResult> out;
  out.reserve(sources.size());
  // There is no catch here, so the first exception discards the partly filled vector.
  for (const Path& source : sources) out.push_back(add_file(project, source, tier, notes));
  return out;
}

Manifest list_items(const Project& project) { return load_manifest(project.require_exists()); }

}  // namespace mirn::intake
