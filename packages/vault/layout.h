// Vault root and project layout: where projects live and what a new one holds.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace mirn::vault {

using Path = std::filesystem::path;

inline constexpr std::array<std::string_view, 9> LAYOUT_DIRS = {
    "raw", "people", "secrets", "gedcom", "inbox/evidence", "proposals", "share", "audit", "archives"};
inline constexpr std::string_view VAULT_JSON_NAME = "vault.json";
inline constexpr std::string_view REGISTRY_NAME = "secrets/registry.json";
inline constexpr std::string_view IDENTITY_ENC_NAME = "secrets/identity.enc";
inline constexpr std::string_view AUDIT_LOG_NAME = "audit/audit.log.jsonl";
inline constexpr std::array<std::string_view, 3> TIERS_INDEX = {"public_tree", "family_private", "identity_secret"};
inline constexpr std::string_view DEFAULT_VAULT_DIRNAME = "MirnVault";
inline constexpr std::string_view ENV_VAULT_ROOT = "MIRN_VAULT_ROOT";

// The explicit value, else MIRN_VAULT_ROOT when set and non-empty, else
// ~/MirnVault; "~" expanded, made absolute and resolved. Nothing is created.
Path get_vault_root(const std::optional<std::string>& vault_root = std::nullopt);

// Returns the identifier or raises InvalidValueError.
const std::string& validate_project_id(const std::string& project_id);

// The project's folder, resolved; refuses one that escapes the vault root.
Path project_dir(const std::string& project_id, const std::optional<std::string>& vault_root = std::nullopt);

// project_dir when it holds vault.json, else NotFoundError "project not found: <id>".
Path ensure_project(const std::string& project_id, const std::optional<std::string>& vault_root = std::nullopt);

// The stored vault.json, unchecked.
Json load_vault_json(const std::string& project_id, const std::optional<std::string>& vault_root = std::nullopt);

// Creates the layout and returns the project's path (AlreadyExistsError,
// InvalidValueError).
Path create_project(const std::string& project_id, const std::optional<std::string>& vault_root = std::nullopt);

// Every project's vault.json as stored, in code-point order of folder names;
// unreadable ones are passed over.
Json list_projects(const std::optional<std::string>& vault_root = std::nullopt);

// Steps that other packages add to `project new` after the layout is made
// (the empty approved tree).
using ProjectSeeder = std::function<void(const std::string& project_id, const Path& project)>;
void add_project_seeder(ProjectSeeder seeder);
void run_project_seeders(const std::string& project_id, const Path& project);

}  // namespace mirn::vault
