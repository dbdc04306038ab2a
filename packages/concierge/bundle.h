// Packing a project into one sealed bundle file and importing a bundle as a
// new project. Plain operations: the command line and the operator job's
// export call them in process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/project.h"

namespace mirn::concierge {

inline constexpr const char* kMissingAge =
    "cannot decrypt: not a Fernet envelope and age CLI is missing (install age for production bundles, or use a "
    ".fernet fallback file)";

struct PackOptions {
  std::optional<std::string> output;      // a file or an existing folder
  std::optional<std::string> destroy_by;  // today plus 90 days when absent
  std::string operator_name = "operator";
  bool prefer_age = true;  // else the Fernet envelope, age or not
};

struct PackResult {
  std::string project_id;
  std::filesystem::path bundle_path;  // absolute
  std::string method;                 // "age" or "fernet"
  std::string destroy_by;
  std::uint64_t bytes = 0;  // size of the sealed file
  Json to_json() const;
};

struct ImportResult {
  std::string project_id;
  std::filesystem::path project_path;  // absolute
  std::string method;
  std::filesystem::path bundle;  // absolute
  Json to_json() const;
};

// The bundle file for a pack: beside the project folders when no output is
// given, "concierge-bundle<suffix>" inside an existing folder, the output
// with the suffix appended when it has no extension, else the output.
std::filesystem::path bundle_path_for(const std::string& project_id, const std::filesystem::path& vault_root,
                                      const std::optional<std::string>& output, std::string_view suffix);

// Seals the project: age when preferred and installed, else the Fernet
// envelope; the bundle replaces a file of its name only once it is whole.
// Appends "concierge.pack" to the project's audit log.
PackResult pack_project(const Project& project, std::string_view passphrase, const PackOptions& options = {});

// Opens and extracts a bundle as a new project, under the given id or the
// bundle's top folder. The project appears whole or not at all; an
// existing project is never touched. Appends "concierge.import" to the new
// project's log.
ImportResult import_bundle(const Vault& vault, const std::filesystem::path& bundle, std::string_view passphrase,
                           const std::optional<std::string>& project_id, const std::string& actor = "operator");

}  // namespace mirn::concierge
