// Destroying a project's local copy on purpose: a receipt outside the
// project, an audit event, then every file overwritten with random bytes and
// removed. Nothing is followed through a link and nothing outside the
// project's file system is touched.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "common/json.h"
#include "common/project.h"

namespace mirn::concierge {

inline constexpr const char* CONFIRM_TOKEN = "DESTROY";

struct DestroyResult {
  std::string project_id;
  bool destroyed = true;
  std::filesystem::path path;
  std::filesystem::path receipt_path;
  Json to_json() const;
};

// Overwrites a regular file with random bytes (passes at least one) in
// writes of at most 65,536 bytes, syncs and deletes it; returns the number
// of writes. Links and other non-regular files are left alone; a file with
// more than one link is only unlinked, so that the other names keep their
// bytes. A read-only file gets owner write first.
std::size_t shred_file(const std::filesystem::path& path, int passes = 1);

// Shreds every file below a folder, deepest first, removes links without
// following them and removes the folder; a missing folder is left alone.
// Folders on another file system are not entered.
void shred_tree(const std::filesystem::path& folder, int passes = 1);

// The receipt, the audit event, then shred_tree; vault.json goes last so
// that a failed destroy can be run again.
DestroyResult destroy_project(const Project& project, const std::string& confirm, const std::string& actor = "operator",
                              int passes = 1);

}  // namespace mirn::concierge
