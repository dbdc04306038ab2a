// The content-addressed store of a project: every file taken in is copied
// unchanged to raw/<sha256><ext> and listed in the intake manifest.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "common/json.h"
#include "common/project.h"
#include "intake/manifest.h"

namespace mirn::intake {

using Path = std::filesystem::path;

inline constexpr std::size_t CHUNK_SIZE = 1 << 20;
inline constexpr std::string_view DEFAULT_TIER = "family_private";

// What add_file did with one source.
struct AddResult {
  std::string project_id;
  std::string source;  // as the caller wrote it
  std::string sha256;
  Path blob;
  std::string blob_name;
  std::string kind;
  std::string declared_tier;
  std::string notes;
  std::string filename;
  bool copied = false;

  Json to_json() const;
};

std::string sha256_file(fs::Env& env, const Path& path);
// The file's own name as it is listed: its last component, with any bytes
// that are not UTF-8 replaced so that the manifest, the blob name and the
// output agree.
std::string source_name(const Path& source);
std::string blob_name(std::string_view sha256, const Path& source);
Path raw_blob_path(const Project& project, std::string_view sha256, const Path& source);

// Gate, copy and list one file. NotFoundError for a source that is not a
// regular file or a missing project; InvalidValueError for a refusal of the
// gate or a damaged manifest, with nothing stored. Without a tier, new
// content gets DEFAULT_TIER and listed content keeps its own.
AddResult add_file(const Project& project, const Path& source, const std::optional<std::string>& tier = std::nullopt,
                   const std::string& notes = "");
// add_file for each source in order; the first failure ends the call and the
// earlier sources stay stored.
std::vector<AddResult> add_files(const Project& project, const std::vector<Path>& sources,
                                 const std::optional<std::string>& tier = std::nullopt, const std::string& notes = "");

// The project's manifest (the empty one when there is none yet).
Manifest list_items(const Project& project);

}  // namespace mirn::intake
