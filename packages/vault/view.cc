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

std::vector<Path> json_files(const Path& dir) {
  std::vector<Path> files;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() >= 5 && name.ends_with(".json")) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());  // byte order of UTF-8 is code-point order
  return files;
}

Json stub(const Path& file) {
  const std::string name = file.filename().string();
  Json parsed;
  try {
    const std::string bytes = fs::read_file(file);
    if (!text::is_valid_utf8(bytes) || !json::try_parse(bytes, &parsed)) throw IoError("unparsable");
  } catch (const IoError&) {
    return Json{{"file", name}, {"error", "unreadable"}};
  }
  if (!parsed.is_object()) return Json{{"file", name}};
  const auto xref = parsed.find("xref");
  const auto person = parsed.find("name");
  return Json{{"xref", xref != parsed.end() && json::truthy(*xref) ? *xref : Json(file.stem().string())},
              {"name", person != parsed.end() ? *person : Json(nullptr)},
              {"file", name}};
}

}  // namespace

Json people_stubs(const Path& people_dir) {
  Json stubs = Json::array();
  for (const Path& file : json_files(people_dir)) stubs.push_back(stub(file));
  return stubs;
}

Json view_project(const std::string& project_id, const std::string& tier,
                  const std::optional<std::string>& vault_root) {
  if (!is_tier(tier))
    throw InvalidValueError("invalid tier: " + literal(tier) +
                            "; expected one of ['family_private', 'identity_secret', 'public_tree']");
  const Path project = ensure_project(project_id, vault_root);
  Json view = Json::object();
  view["project_id"] = project_id;
  view["tier"] = tier;
  view["vault"] = load_vault_json(project_id, vault_root);
  view["people"] = people_stubs(project / "people");
  view["registry"] = get_registry(project_id, vault_root);
  view["paths"] = Json{{"project", project.string()}};
  view["identity_secret"] = nullptr;
  view["note"] = "identity_secret not decrypted via view; use reveal_secret";
  return view;
}

}  // namespace mirn::vault
