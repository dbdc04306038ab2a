// What a project folder holds: the layout that a new project gets, its
// vault.json, and the listing of a vault's projects.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/project.h"

namespace mirn::vault {

using Path = std::filesystem::path;

inline constexpr std::array<std::string_view, 9> LAYOUT_DIRS = {
    "raw", "people", "secrets", "gedcom", "inbox/evidence", "proposals", "share", "audit", "archives"};
inline constexpr std::string_view REGISTRY_NAME = "secrets/registry.json";
inline constexpr std::string_view IDENTITY_ENC_NAME = "secrets/identity.enc";
inline constexpr std::string_view AUDIT_LOG_NAME = "audit/audit.log.jsonl";
inline constexpr std::array<std::string_view, 3> TIERS_INDEX = {"public_tree", "family_private", "identity_secret"};

// The stored vault.json, unchecked; NotFoundError "project not found: <id>"
// when it is missing.
Json load_vault_json(const Project& project);

// The folders, vault.json, the empty registry and the empty audit log of a
// new project (AlreadyExistsError, InvalidValueError). A folder of that name
// without vault.json is taken over: its files stay. The empty tree is not
// part of it: truth::create_project adds it.
Project create_layout(const Vault& vault, const std::string& project_id);

// Every project's vault.json as stored, in code-point order of folder names;
// unreadable ones are passed over.
Json list_projects(const Vault& vault);

}  // namespace mirn::vault
