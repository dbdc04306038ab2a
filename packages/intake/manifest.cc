/*
 * Reads, writes and updates the intake manifest, a JSON object whose members and items stay in
 * file order. Manifest holds the parsed object whole, and load_manifest and save_manifest move it
 * to and from the project's file. For large files, write_manifest_pretty and upsert_stored_item
 * stream the file through ManifestCopy instead. It checks the same shape as Manifest::from_json,
 * passes each event on to a PrettyWriter and changes or appends one item on the way. A member
 * named twice throws NamedTwice, and both streaming functions then fall back to the whole-file
 * road.
 */
#include "intake/manifest.h"

#include <cerrno>
#include <set>

#include "common/errors.h"
#include "common/literal.h"

namespace mirn::intake {
namespace {

// An object that names a member twice: the streamed copy would keep both,
// where the loaded manifest keeps one, so such a file takes the slow road.
struct NamedTwice {};

// Follows a streamed manifest event by event: checks its shape as
// Manifest::from_json() does, copies it to out (when given) and upserts one
// item on the way. Only the top level and its lists are events; the items
// come whole.
class ManifestCopy final : public json::StreamVisitor {
 public:
  // done is set by the first matching item or by the appended one, so a pass changes or adds at
  // most one item. The references must outlive the copy.
  struct Upsert {
    const std::string& sha256;
    const std::function<ManifestItem(const Json*)>& make;
    std::optional<ManifestItem> done;
  };

  ManifestCopy(const std::string& project_id, json::PrettyWriter* out, Upsert* upsert)
      : project_id_(project_id), out_(out), upsert_(upsert) {}

  // Why the manifest is refused, once the whole text has been read: a fault
  // of syntax anywhere comes first, as when the file is parsed whole.
  const std::string& refusal() const { return refusal_; }

  // After a refusal every event is passed over.
  void begin(bool object) override {
    if (!refusal_.empty()) return;
    if (depth_ == 0 && !object) return refuse("invalid manifest");
    // The container opened for the top-level items member must be a list; in_items_ then marks
    // that its elements, the items, are the values at depth 2.
    if (depth_ == 1 && member_ == "items") {
      if (object) return refuse("invalid manifest items");
      in_items_ = true;
    }
    ++depth_;
    // Each container gets its own name set, so the same key in two different items is no
    // duplicate.
    names_.emplace_back();
    if (out_) out_->begin(object);
  }
  void key(const std::string& name) override {
    if (!refusal_.empty()) return;
    // This throws instead of refusing: the loaded manifest would keep only one of the two, which a
    // streamed copy cannot reproduce, so the callers redo the work whole.
    if (!names_.back().insert(name).second) throw NamedTwice{};
    if (depth_ == 1) {
      member_ = name;
      has_project_id_ = has_project_id_ || name == "project_id";
      has_items_ = has_items_ || name == "items";
    }
    if (out_) out_->key(name);
  }
  void value(Json value) override {
    if (!refusal_.empty()) return;
    // A top-level scalar such as "items" is refused as from_json refuses it.
    if (depth_ == 0) return refuse("invalid manifest");
    // A scalar items member such as null gets from_json's "invalid manifest items".
    if (depth_ == 1 && member_ == "items") return refuse("invalid manifest items");
    // The item is offered to the upsert before it is written, so the copy carries the change.
    if (in_items_ && depth_ == 2) upsert_if_same(value);
    if (out_) out_->value(value);
  }
  void end() override {
    if (!refusal_.empty()) return;
    // When no item matched, the new one is appended just before the list closes, as
    // Manifest::upsert() appends it.
    if (in_items_ && depth_ == 2) {
      append_new_item();
      in_items_ = false;
    }
    // Missing members are written just before the top-level object closes, so they come after the
    // stored ones.
    if (depth_ == 1) add_missing_members();
    names_.pop_back();
    --depth_;
    if (out_) out_->end();
  }

 private:
  void refuse(const std::string& why) {
    refusal_ = why;  // the copy written so far is not kept
  }
  void upsert_if_same(Json& item) {
    // Non-object items and anything after the first match are left alone, as index_of() finds only
    // the first.
    if (!upsert_ || upsert_->done || !item.is_object()) return;
    const Json& sha = json::member(item, "sha256");
    // The comparison is exact: "AA11" does not match "aa11".
    if (!sha.is_string() || sha.get_ref<const std::string&>() != upsert_->sha256) return;
    // make sees the stored item before apply_to() changes it in place, keeping the item's position
    // and its extra members.
    ManifestItem changed = upsert_->make(&item);
    changed.apply_to(item);
    upsert_->done = std::move(changed);
  }
  void append_new_item() {
    if (!upsert_ || upsert_->done) return;
    upsert_->done = upsert_->make(nullptr);
    // With no writer, the item is only made and recorded.
    if (out_) out_->value(upsert_->done->to_json());
  }
  // As from_json(): the project's id, then an empty list, after the others.
  void add_missing_members() {
    if (!has_project_id_ && out_) {
      out_->key("project_id");
      out_->value(project_id_);
    }
    if (!has_items_) {
      if (out_) {
        out_->key("items");
        out_->begin(false);
      }
      // Without an items member, the new item becomes the only element of the list added here.
      append_new_item();
      if (out_) out_->end();
    }
  }

  const std::string& project_id_;
  json::PrettyWriter* out_;
  Upsert* upsert_;
  std::string refusal_;
  // 0 outside the manifest, 1 inside the top-level object, 2 inside one of its lists.
  std::size_t depth_ = 0;
  std::vector<std::set<std::string>> names_;  // per open container
  std::string member_;                        // the top-level member being read
  bool in_items_ = false;
  bool has_project_id_ = false;
  bool has_items_ = false;
};

}  // namespace
ManifestItem ManifestItem::from_json(const Json& value) {
  const auto text = [&](const char* key) -> std::string {
    const Json& member = json::member(value, key);
    // Any of the five members that is not a text, a numeric kind for instance, refuses the whole
    // item.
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

// Missing members are set after the existing ones, so {"note": ...} becomes note, project_id,
// items.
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
  // Items that are not objects are skipped here but stay in members_, so saving writes them back.
  for (const Json& item : json::member(members_, "items")) {
    if (item.is_object()) out.push_back(&item);
  }
  return out;
}

std::optional<std::size_t> Manifest::index_of(std::string_view sha256) const {
  const Json& items = json::member(members_, "items");
  // i counts every element, objects or not, so the index it returns fits items[i] directly.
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

// sha256 is not touched. An existing key is replaced where it stands, and a missing one is
// appended after the item's other members.
void ManifestItem::apply_to(Json& stored) const {
  stored["filename"] = filename;
  stored["kind"] = kind;
  stored["declared_tier"] = declared_tier;
  stored["notes"] = notes;
}

void Manifest::upsert(const ManifestItem& item) {
  Json& items = members_["items"];
  const std::optional<std::size_t> at = index_of(item.sha256);
  if (!at) {
    items.push_back(item.to_json());
    return;
  }
  // The item keeps its position in the list.
  item.apply_to(items[*at]);
}

Path manifest_path(const Path& project) { return project / std::string(MANIFEST_NAME); }

Manifest load_manifest(const Project& project) {
  const Path path = project.inside(manifest_path(project.dir()));
  const std::optional<std::string> bytes = project.env().read_file_if_exists(path);
  // A missing file gives an empty manifest without creating the file.
  if (!bytes) return Manifest(project.id());
  Json value;
  // A syntax error is reported as "invalid manifest: <path>", and a shape error keeps from_json's
  // message with the path added.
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
  // Leftover temporary files with the same prefix are cleared before writing.
  project.remove_stale_temps(project.dir(), fs::atomic_temp_prefix(path));
  json::write_file(project.env(), path, manifest.to_json());
  return path;
}

namespace {

// One streamed pass over the stored file, with the failures of
// load_manifest(); false when there is no such file.
bool copy_manifest(const Project& project, const Path& path, ManifestCopy& copy) {
  try {
    json::read_file_streaming(project.env(), path, fs::kLargeFileBytes, 2, copy);
  } catch (const IoError& e) {
    // Only a missing file is answered with false, so the caller can start from the empty manifest;
    // other I/O errors propagate.
    if (e.error_number() == ENOENT) return false;
    throw;
  } catch (const InvalidValueError&) {
    // Syntax errors get the same message as in load_manifest().
    throw InvalidValueError("invalid manifest: " + path.string());
  }
  // The refusal is raised only after the whole read, so a syntax error anywhere in the file takes
  // precedence.
  if (!copy.refusal().empty()) throw InvalidValueError(copy.refusal() + ": " + path.string());
  return true;
}

}  // namespace

void write_manifest_pretty(const Project& project, const std::function<void(std::string_view)>& sink) {
  const Path path = project.inside(manifest_path(project.dir()));
  try {
    // The first pass has no writer and only checks, so a refused or twice-named file sends nothing
    // to sink; the file is read twice.
    ManifestCopy check(project.id(), nullptr, nullptr);
    if (!copy_manifest(project, path, check)) return sink(json::pretty(Manifest(project.id()).to_json()));
    json::PrettyWriter out(sink);
    ManifestCopy copy(project.id(), &out, nullptr);
    copy_manifest(project, path, copy);
    out.finish();
  } catch (const NamedTwice&) {
    sink(json::pretty(load_manifest(project).to_json()));
  }
}

ManifestItem upsert_stored_item(const Project& project, const std::string& sha256,
                                const std::function<ManifestItem(const Json* stored)>& make) {
  const Path path = project.inside(manifest_path(project.dir()));
  // The whole-file road, used for a missing file and for duplicate names.
  const auto whole = [&] {
    Manifest manifest = load_manifest(project);
    ManifestItem item = make(manifest.find(sha256));
    manifest.upsert(item);
    save_manifest(project, manifest);
    return item;
  };
  project.remove_stale_temps(project.dir(), fs::atomic_temp_prefix(path));
  try {
    // The new text goes to a temporary file and replaces the stored one only at commit, so a pass
    // that throws leaves the stored manifest as it was.
    fs::TempFile temp(project.env(), project.dir(), fs::atomic_temp_prefix(path));
    json::PrettyWriter out([&](std::string_view piece) { temp.write(piece); });
    ManifestCopy::Upsert upsert{sha256, make, std::nullopt};
    ManifestCopy copy(project.id(), &out, &upsert);
    // A missing file takes the whole road, which starts from the empty manifest and saves it.
    if (!copy_manifest(project, path, copy)) return whole();
    out.finish();
    temp.write("\n");
    temp.commit(path);
    // done is always set here: by the matching item, by the append at the end of the items list,
    // or by the list added for a missing items member.
    return *upsert.done;
  } catch (const NamedTwice&) {
    return whole();
  }
}

}  // namespace mirn::intake
