#include "intake/manifest.h"

#include "common/errors.h"
#include "common/literal.h"

namespace mirn::intake {
ManifestItem ManifestItem::from_json(const Json& value) {
  const auto text = [&](const char* key) -> std::string {
    const Json& member = json::member(value, key);
    if (!member.is_string()) throw InvalidValueError("invalid manifest item: " + literal(value));
    return member.get<std::string>();
  };
  return ManifestItem{text("sha256"), text("filename"), text("kind"), text("declared_tier"), text("notes")};
}

Json ManifestItem::to_json() const {
  return Json{
      {"sha256", sha256}, {"filename", filename}, {"kind", kind}, {"declared_tier", declared_tier}, {"notes", notes}};
}

Manifest::Manifest(const std::string& project_id)
    : members_(Json{{"project_id", project_id}, {"items", Json::array()}}) {}

Manifest Manifest::from_json(Json value, const std::string& project_id) {
  if (!value.is_object()) throw InvalidValueError("invalid manifest");
  if (!value.contains("project_id")) value["project_id"] = project_id;
  if (!value.contains("items")) value["items"] = Json::array();
  if (!value["items"].is_array()) throw InvalidValueError("invalid manifest items");
  Manifest manifest;
  manifest.members_ = std::move(value);
  return manifest;
}

std::vector<const Json*> Manifest::items() const {
  std::vector<const Json*> out;
  for (const Json& item : json::member(members_, "items")) {
    if (item.is_object()) out.push_back(&item);
  }
  return out;
}

std::optional<std::size_t> Manifest::index_of(std::string_view sha256) const {
  const Json& items = json::member(members_, "items");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& sha = json::member(items[i], "sha256");
    if (sha.is_string() && sha.get_ref<const std::string&>() == sha256) return i;
  }
  return std::nullopt;
}

const Json* Manifest::find(std::string_view sha256) const {
  const std::optional<std::size_t> at = index_of(sha256);
  return at ? &json::member(members_, "items")[*at] : nullptr;
}

void Manifest::upsert(const ManifestItem& item) {
  Json& items = members_["items"];
  const std::optional<std::size_t> at = index_of(item.sha256);
  if (!at) {
    items.push_back(item.to_json());
    return;
  }
  Json& stored = items[*at];
  stored["filename"] = item.filename;
  stored["kind"] = item.kind;
  stored["declared_tier"] = item.declared_tier;
  stored["notes"] = item.notes;
}

Path manifest_path(const Path& project) { return project / std::string(MANIFEST_NAME); }

Manifest load_manifest(const Project& project) {
  const Path path = project.inside(manifest_path(project.dir()));
  const std::optional<std::string> bytes = project.env().read_file_if_exists(path);
  if (!bytes) return Manifest(project.id());
  Json value;
  if (!json::try_parse(*bytes, &value)) throw InvalidValueError("invalid manifest: " + path.string());
  try {
    return Manifest::from_json(std::move(value), project.id());
  } catch (const InvalidValueError& e) {
    // The record knows what is wrong, the reader which file it is.
    throw InvalidValueError(std::string(e.what()) + ": " + path.string());
  }
}

Path save_manifest(const Project& project, const Manifest& manifest) {
  Path path = project.inside(manifest_path(project.dir()));
  project.remove_stale_temps(project.dir(), fs::atomic_temp_prefix(path));
  json::write_file(project.env(), path, manifest.to_json());
  return path;
}

}  // namespace mirn::intake
