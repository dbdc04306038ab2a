// The only road into the approved tree gedcom/truth.ged: the guarded writer,
// the seed of an empty tree, the wholesale import and the loader for readers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "truth/gedcom.h"

namespace mirn::truth {

using Path = std::filesystem::path;

inline constexpr std::string_view TRUTH_GED_REL = "gedcom/truth.ged";

// The channel a write arrived through, and the prebind token it presents.
struct Standing {
  std::string channel = "operator";
  std::optional<std::string> prebind_token;
};

// The tree's path in an existing project (NotFoundError "project not found:
// <id>"); the file itself need not exist.
Path truth_ged_path(const std::string& project_id, const std::optional<std::string>& vault_root = std::nullopt);

// HEAD with SOUR mirn, GEDC/VERS 5.5.1 and CHAR UTF-8, then TRLR.
GedcomDocument empty_truth_document();

// Asks the claimed-authorization guard, then replaces the file atomically.
// PermissionError "truth write denied (deny_class=...): ..." when refused.
void write_truth_gedcom(const Path& path, const GedcomDocument& document, const Standing& standing = {},
                        std::string_view intent = "write_truth",
                        const std::optional<std::string>& claim_text = std::nullopt);

// Writes the empty tree unless anything already stands at its path; returns
// the path when it wrote, nullopt otherwise.
std::optional<Path> seed_empty_truth_gedcom(const std::string& project_id,
                                            const std::optional<std::string>& vault_root = std::nullopt,
                                            const Standing& standing = {});

// Replaces the whole tree with the parsed source file; returns the tree's path.
// NotFoundError "GEDCOM not found: <source>" is checked before the project.
Path import_gedcom(const std::string& project_id, const std::string& source,
                   const std::optional<std::string>& vault_root = std::nullopt, const Standing& standing = {});

// NotFoundError "truth.ged not found for project <id>" when there is no tree.
GedcomDocument load_truth_gedcom(const std::string& project_id,
                                 const std::optional<std::string>& vault_root = std::nullopt);

}  // namespace mirn::truth
