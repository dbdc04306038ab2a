/*
 * view_project checks the tier, then assembles one JSON object from the vault record, a stub per
 * people file and the plain registry, with identity_secret left null. People files are read in
 * sorted name order and parsed one by one. A bad file yields an error stub rather than failing the
 * view, and a folder that cannot be listed yields no stubs.
 */
#include "vault/view.h"

#include <algorithm>
#include <vector>

#include "common/errors.h"
#include "common/fs.h"
#include "common/literal.h"
#include "common/text.h"
#include "vault/secrets.h"

namespace mirn::vault {
namespace {

bool is_tier(const std::string& tier) {
  return std::find(TIERS_INDEX.begin(), TIERS_INDEX.end(), tier) != TIERS_INDEX.end();
}

std::vector<Path> json_files(fs::Env& env, const Path& dir) {
  std::vector<Path> files;
  std::vector<std::string> names;
  try {
    names = env.list_dir(dir);
  } catch (const IoError&) {
    return files;
  }
  std::sort(names.begin(), names.end());  // byte order of UTF-8 is code-point order
  for (const std::string& name : names) {
    // Only names ending in lowercase ".json" are kept, so "a.JSON" and "notes.txt" are skipped.
    if (name.size() >= 5 && name.ends_with(".json")) files.push_back(dir / name);
  }
  return files;
}

Json stub(fs::Env& env, const Path& file) {
  const std::string name = file.filename().string();
  Json parsed;
  try {
    const std::string bytes = env.read_file(file, fs::kRecordFileBytes);
    // Invalid UTF-8 and unparsable JSON are raised as IoError so they share the read failure's
    // catch below.
    if (!text::is_valid_utf8(bytes) || !json::try_parse(bytes, &parsed)) throw IoError("unparsable");
  } catch (const IoError&) {
    return Json{{"file", name}, {"error", "unreadable"}};
  }
  // A document that is not an object keeps only its file name.
  if (!parsed.is_object()) return Json{{"file", name}};
  const auto xref = parsed.find("xref");
  const auto person = parsed.find("name");
  // Without an xref, people/I7.json takes "I7" from its stem; a missing name becomes null.
  return Json{{"xref", xref != parsed.end() && json::truthy(*xref) ? *xref : Json(file.stem().string())},
              {"name", person != parsed.end() ? *person : Json(nullptr)},
              {"file", name}};
}

}  // namespace

Json people_stubs(const Project& project) {
  Json stubs = Json::array();
  for (const Path& file : json_files(project.env(), project.path("people"))) {
    stubs.push_back(stub(project.env(), project.inside(file)));
  }
  return stubs;
}

Json view_project(const Project& project, const std::string& tier) {
  // The tier is checked before the project exists check, so a bad tier is InvalidValueError even
  // for a missing project.
  if (!is_tier(tier))
    throw InvalidValueError("invalid tier: " + literal(tier) +
                            "; expected one of ['family_private', 'identity_secret', 'public_tree']");
  project.require_exists();
  Json view = Json::object();
  view["project_id"] = project.id();
  view["tier"] = tier;
  view["vault"] = load_vault_json(project);
  view["people"] = people_stubs(project);
  view["registry"] = get_registry(project);
  view["paths"] = Json{{"project", project.dir().string()}};
  view["identity_secret"] = nullptr;
  view["note"] = "identity_secret not decrypted via view; use reveal_secret";
  return view;
}

}  // namespace mirn::vault
