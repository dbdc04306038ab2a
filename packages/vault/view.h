// A project's metadata, people stubs and secret registry, without ever
// opening the identity envelope: the only way to a value is the audited reveal.
#pragma once

#include <string>

#include "common/json.h"
#include "vault/layout.h"

namespace mirn::vault {

inline constexpr const char* DEFAULT_TIER = "family_private";

// The tier is echoed and changes nothing else.
Json view_project(const Project& project, const std::string& tier = DEFAULT_TIER);

// One stub per people/*.json file in name order; unreadable files are marked, not fatal.
Json people_stubs(const Project& project);

}  // namespace mirn::vault
