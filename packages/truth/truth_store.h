// The only road into the approved tree gedcom/truth.ged: the guarded writer,
// the seed of an empty tree, the wholesale import and the loader for readers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/project.h"
#include "common/standing.h"
#include "truth/gedcom.h"

namespace mirn::truth {

using Path = std::filesystem::path;

inline constexpr std::string_view TRUTH_GED_REL = "gedcom/truth.ged";

// The tree's path in an existing project (NotFoundError "project not found:
// <id>"); the file itself need not exist.
Path truth_ged_path(const Project& project);

// HEAD with SOUR mirn, GEDC/VERS 5.5.1 and CHAR UTF-8, then TRLR.
GedcomDocument empty_truth_document();

// PermissionError "truth write denied (deny_class=...): ..." unless the
// claimed-authorization guard grants a write of the tree with that intent.
void require_truth_standing(const Standing& standing, std::string_view intent,
                            const std::optional<std::string>& claim_text = std::nullopt);

// Asks the claimed-authorization guard, then replaces the project's tree
// atomically. PermissionError "truth write denied (deny_class=...): ..."
// when refused.
void write_truth_gedcom(const Project& project, const GedcomDocument& document, const Standing& standing = {},
                        std::string_view intent = "write_truth",
                        const std::optional<std::string>& claim_text = std::nullopt);

// Writes the empty tree unless anything already stands at its path; returns
// the path when it wrote, nullopt otherwise.
std::optional<Path> seed_empty_truth_gedcom(const Project& project, const Standing& standing = {});

// A new project: the vault's layout, then the empty tree on the operator
// channel. Every caller that makes a project goes through here.
Project create_project(const Vault& vault, const std::string& project_id);

// Replaces the whole tree with the parsed source file; returns the tree's path.
// NotFoundError "GEDCOM not found: <source>" is checked before the project.
Path import_gedcom(const Project& project, const std::string& source, const Standing& standing = {});

// NotFoundError "truth.ged not found for project <id>" when there is no tree.
GedcomDocument load_truth_gedcom(const Project& project);

}  // namespace mirn::truth
