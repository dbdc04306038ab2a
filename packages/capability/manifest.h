// Per-domain capability manifests: the tool names each domain offers, read
// from package data without loading any of the domain's code. No tool may
// belong to two domains.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

#include "common/json.h"

namespace mirn::capability {

inline constexpr std::array<std::string_view, 11> DOMAINS = {
    "intake", "vault", "portals", "playbook", "share", "security", "truth", "htr", "tint", "ai", "citizenship"};

const std::array<std::string_view, 11>& list_domains();

// The folder of the delivered manifest files.
std::filesystem::path manifests_dir();

// The parsed manifests/<domain>.json (InvalidValueError for an unknown
// domain, a domain mismatch or tools that are not a list of texts; the file
// system's or the JSON reader's failure otherwise).
Json load_manifest(std::string_view domain);
Json load_manifest(std::string_view domain, const std::filesystem::path& dir);

// InvalidValueError naming every tool listed by more than one domain.
void assert_exclusive();
void assert_exclusive(const std::filesystem::path& dir);

}  // namespace mirn::capability
