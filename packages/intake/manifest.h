// The intake manifest: one item per content taken into a project, in the
// order in which each content first arrived.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/project.h"

namespace mirn::intake {

using Path = std::filesystem::path;

inline constexpr std::string_view MANIFEST_NAME = "intake-manifest.json";

// One item of the manifest: a content taken in, under its hash.
struct ManifestItem {
  std::string sha256;
  std::string filename;
  std::string kind;
  std::string declared_tier;
  std::string notes;

  // InvalidValueError "invalid manifest item: <literal>" unless an object
  // whose five members are texts.
  static ManifestItem from_json(const Json& value);
  Json to_json() const;  // sha256, filename, kind, declared_tier, notes
};

Path manifest_path(const Path& project);
Json empty_manifest(const std::string& project_id);

// The stored manifest, or the empty one when the file is missing (the file
// is not created). A manifest that is not an object, or whose items are not
// a list, raises InvalidValueError naming the file.
Json load_manifest(const Project& project);
Path save_manifest(const Project& project, const Json& manifest);

// The first object item whose sha256 is exactly this text.
const Json* find_item(const Json& manifest, std::string_view sha256);
// Updates the item of the same sha256 in place from the new item's non-null
// members, or appends the new item; returns the stored item.
const Json& upsert_item(Json& manifest, const Json& item);

}  // namespace mirn::intake
