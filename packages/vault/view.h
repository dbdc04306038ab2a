// A project's metadata, people stubs and secret registry, without ever
// opening the identity envelope: the only way to a value is the audited reveal.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"
#include "vault/layout.h"

namespace mirn::vault {

inline constexpr const char* DEFAULT_TIER = "family_private";

// The tier is echoed and changes nothing else.
Json view_project(const std::string& project_id, const std::string& tier = DEFAULT_TIER,
                  const std::optional<std::string>& vault_root = std::nullopt);

// One stub per people/*.json file in name order; unreadable files are marked, not fatal.
Json people_stubs(const Path& people_dir);

}  // namespace mirn::vault
