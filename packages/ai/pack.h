// The model context pack: one Markdown summary of a project for an outside
// assistant. Every field is secret-stripped on its own and the whole text
// once more; building the pack only reads the project.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/project.h"

namespace mirn::ai {

inline constexpr std::size_t MAX_PEOPLE = 40;
inline constexpr std::size_t MAX_PROPOSALS = 25;
inline constexpr std::size_t MAX_PACKETS = 25;
inline constexpr std::size_t MAX_INTAKE = 30;
inline constexpr std::size_t MAX_TRANSCRIPT = 400;

// The stripped pack, ending with one LF. NotFoundError for a missing
// project; the parse failure of a damaged tree, the first bad packet or a
// proposal that is not JSON fails the whole pack.
std::string build_context_pack(const Project& project);

// ai/context-pack-YYYY-MM-DD.md of the project, today's local date.
std::filesystem::path default_pack_path(const Project& project);

// Builds the pack whole, then writes it atomically to destination (relative
// to the current folder) or the default file, parents created; returns the
// path written. A destination inside any project folder of the vault other
// than this project's ai/ is refused (InvalidValueError) before anything is
// built or written.
std::filesystem::path write_context_pack(const Project& project,
                                         const std::optional<std::filesystem::path>& destination = std::nullopt);

}  // namespace mirn::ai
