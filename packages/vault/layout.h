// What a project folder holds: the layout that a new project gets, its
// vault.json, and the listing of a vault's projects.
#pragma once

#include <sys/types.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"

namespace mirn::vault {

using Path = std::filesystem::path;

inline constexpr std::array<std::string_view, 9> LAYOUT_DIRS = {
    "raw", "people", "secrets", "gedcom", "inbox/evidence", "proposals", "share", "audit", "archives"};
// The folder of the secrets and their registry, for its owner alone, as
// each file in it is.
inline constexpr std::string_view SECRETS_DIR = "secrets";
inline constexpr mode_t SECRET_FILE_MODE = 0600;
inline constexpr std::string_view REGISTRY_NAME = "secrets/registry.json";
inline constexpr std::string_view IDENTITY_ENC_NAME = "secrets/identity.enc";
inline constexpr std::string_view AUDIT_LOG_NAME = "audit/audit.log.jsonl";
inline constexpr std::array<std::string_view, 3> TIERS_INDEX = {"public_tree", "family_private", "identity_secret"};

// The stored vault.json, unchecked; NotFoundError "project not found: <id>"
// when it is missing.
Json load_vault_json(const Project& project);

// The folders, the empty registry, the empty audit log, then whatever fill
// adds, and vault.json last, never over one (AlreadyExistsError,
// InvalidValueError). A folder of that name without vault.json is taken
// over: its files stay. The empty tree is not part of it: truth::create_project
// adds it through fill.
Project create_layout(const Vault& vault, const std::string& project_id,
                      const std::function<void(const Project&)>& fill = {});

struct UnreadableProject {
  std::string id;
  std::string reason;  // the failure to read its vault.json
};

struct ProjectListing {
  Json projects = Json::array();  // each vault.json as stored
  std::vector<UnreadableProject> unreadable;
};

// Every project's vault.json, in code-point order of folder names. A
// vault.json that is not JSON is passed over; one that is there but cannot
// be read is named in unreadable.
ProjectListing list_projects(const Vault& vault);

}  // namespace mirn::vault
