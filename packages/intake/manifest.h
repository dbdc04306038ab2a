// The intake manifest: one item per content taken into a project, in the
// order in which each content first arrived.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // Replaces the four described members of a stored item in place, keeping
  // its other members; missing ones go after them.
  void apply_to(Json& stored) const;
};

// The manifest as stored: its members in the file's order, with members and
// items of other producers kept as they are, so that saving it writes back
// everything it was read with.
class Manifest {
 public:
  // The empty manifest of a project: {project_id, items: []}.
  explicit Manifest(const std::string& project_id);

  // InvalidValueError "invalid manifest" unless an object, "invalid manifest
  // items" when its items are not a list. A missing project_id (this
  // project's) and a missing empty items list are added after the others.
  static Manifest from_json(Json value, const std::string& project_id);
  const Json& to_json() const { return members_; }

  // The items that are objects, in file order.
  std::vector<const Json*> items() const;
  // The first object item whose sha256 is exactly this text.
  const Json* find(std::string_view sha256) const;
  // Replaces the four described members of the item with the same sha256
  // in place, keeping its other members, or appends the item.
  void upsert(const ManifestItem& item);

 private:
  Manifest() = default;
  // Position in items of the first object item with this sha256.
  std::optional<std::size_t> index_of(std::string_view sha256) const;
  Json members_;
};

Path manifest_path(const Path& project);

// The stored manifest, or the empty one when the file is missing (the file
// is not created). A manifest that is not an object, or whose items are not
// a list, raises InvalidValueError naming the file.
Manifest load_manifest(const Project& project);
Path save_manifest(const Project& project, const Manifest& manifest);

// The manifest as load_manifest() gives it, written as pretty JSON to sink
// in pieces without being held whole; the file is checked through before
// the first piece goes out, with load_manifest()'s failures.
void write_manifest_pretty(const Project& project, const std::function<void(std::string_view)>& sink);

// load_manifest(), Manifest::upsert() and save_manifest() in one streamed
// pass, for manifests of a million items: make is handed the stored item of
// that sha256 (nullptr when there is none) and gives the item to upsert,
// which is returned. The same failures; a damaged manifest stays as it is.
ManifestItem upsert_stored_item(const Project& project, const std::string& sha256,
                                const std::function<ManifestItem(const Json* stored)>& make);

}  // namespace mirn::intake
