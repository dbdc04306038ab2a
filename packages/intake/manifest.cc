#include "intake/manifest.h"

#include <array>

#include "common/errors.h"
#include "common/literal.h"

namespace mirn::intake {
namespace {

constexpr std::array<const char*, 4> kUpdatedMembers = {"filename", "kind", "declared_tier", "notes"};

// J is Json or const Json.
template <typename J>
J* find_in(J& manifest, std::string_view sha256) {
  const auto items = manifest.find("items");
  if (items == manifest.end() || !items->is_array()) return nullptr;
  for (J& item : *items) {
    if (!item.is_object()) continue;
    const auto it = item.find("sha256");
    if (it != item.end() && it->is_string() && it->template get_ref<const std::string&>() == sha256) return &item;
  }
  return nullptr;
}

}  // namespace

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

Path manifest_path(const Path& project) { return project / std::string(MANIFEST_NAME); }

Json empty_manifest(const std::string& project_id) {
  return Json{{"project_id", project_id}, {"items", Json::array()}};
}

Json load_manifest(const Project& project) {
  const Path path = project.inside(manifest_path(project.dir()));
  const std::string& id = project.id();
  const std::optional<std::string> bytes = project.env().read_file_if_exists(path);
  if (!bytes) return empty_manifest(id);
  Json manifest;
  if (!json::try_parse(*bytes, &manifest) || !manifest.is_object())
    throw InvalidValueError("invalid manifest: " + path.string());
  if (!manifest.contains("project_id")) manifest["project_id"] = id;
  if (!manifest.contains("items")) manifest["items"] = Json::array();
  if (!manifest["items"].is_array()) throw InvalidValueError("invalid manifest items: " + path.string());
  return manifest;
}

Path save_manifest(const Project& project, const Json& manifest) {
  Path path = project.inside(manifest_path(project.dir()));
  project.remove_stale_temps(project.dir(), fs::atomic_temp_prefix(path));
  json::write_file(project.env(), path, manifest);
  return path;
}

const Json* find_item(const Json& manifest, std::string_view sha256) { return find_in(manifest, sha256); }

const Json& upsert_item(Json& manifest, const Json& item) {
  const auto sha = item.find("sha256");
  Json* existing =
      sha != item.end() && sha->is_string() ? find_in(manifest, sha->get_ref<const std::string&>()) : nullptr;
  if (!existing) {
    manifest["items"].push_back(item);
    return manifest["items"].back();
  }
  for (const char* key : kUpdatedMembers) {
    const auto value = item.find(key);
    if (value != item.end() && !value->is_null()) (*existing)[key] = *value;
  }
  return *existing;
}

}  // namespace mirn::intake
