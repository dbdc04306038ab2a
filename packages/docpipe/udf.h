// The pipeline's intermediate document, UDF v1: the pages read from one
// source file, kept at processed/<sha256>/udf.json beside the files of the
// later stages. The folder is shared by every job that handles the same
// content.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"

namespace mirn::docpipe {

inline constexpr int SCHEMA_VERSION = 1;
inline constexpr std::string_view ALLOWED_PAGE_STATUSES[] = {"ok", "empty", "failed"};
// No language model ever reads a page in this version.
inline constexpr bool ALLOW_LLM_NAS = false;

// A digest becomes a folder name: only 64 lower-case hexadecimal digits, or
// "missing:" and a file name without "/", "\" or NUL, may stand there.
// InvalidValueError "invalid source digest: <literal>" otherwise.
const std::string& check_source_digest(const std::string& digest);

struct Page {
  std::string page_id;
  std::string text;
  Json regions = Json::array();
  std::string status = "ok";
  std::optional<std::string> ocr_provider;
  std::optional<std::string> error;

  Json to_json() const;
};

// InvalidValueError "invalid page status: '<status>'" for a status outside the three.
Page make_page(std::string page_id, std::string text = {}, std::string status = "ok",
               std::optional<std::string> ocr_provider = std::nullopt, std::optional<std::string> error = std::nullopt);

struct Udf {
  int schema_version = SCHEMA_VERSION;
  std::string source_sha256;
  std::optional<std::string> source_path;  // absent in a file written elsewhere
  std::string project_id;
  std::vector<Page> pages;

  // InvalidValueError "unsupported UDF schema_version: <value>" (absent
  // counts as 0), "udf missing source_sha256", "invalid page status: ...",
  // or a shape that is not a UDF object.
  static Udf from_json(const Json& value);
  Json to_json() const;
};

Udf build_udf(const std::string& project_id, const std::string& source_sha256, const std::string& source_path,
              std::vector<Page> pages);

// processed/<sha256>/ of an existing project, created when missing.
std::filesystem::path udf_dir(const Project& project, const std::string& source_sha256);
// processed/<sha256>/udf.json; creates nothing and needs no project.
std::filesystem::path udf_path(const Project& project, const std::string& source_sha256);

// Replaces one file of a processed/<sha256>/ folder whole (atomically), after
// removing what killed writers of that file left beside it.
void write_processed_file(const Project& project, const std::filesystem::path& path, const Json& value);

// Writes udf.json whole (atomically) and returns its path. Refuses a
// schema_version other than 1 and an empty source_sha256 as from_json does.
std::filesystem::path write_udf(const Project& project, const Udf& udf);
// NotFoundError "udf not found: <path>"; the from_json failures.
Udf load_udf(const Project& project, const std::string& source_sha256);

// The document's text: the stripped texts of the pages that did not fail,
// empty ones left out, joined with one newline.
std::string pages_text(const Udf& udf);

}  // namespace mirn::docpipe
