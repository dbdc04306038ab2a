// The extract stage: one page image or PDF file becomes the UDF document
// processed/<sha256>/udf.json. A bad input never stops a batch; it gives a
// failed page with its reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"
#include "extract/pdf_route.h"

namespace mirn::pipeline {

inline constexpr std::string_view PDF_EXT = ".pdf";

struct ExtractSummary {
  std::string sha256;  // the digest, "missing" when none is known, "" when extract_one failed
  std::string path;
  std::optional<std::string> udf_path;
  std::vector<std::string> page_statuses;
  bool ok = false;
  std::optional<std::string> error;
  std::optional<extract::PdfRouteResult> pdf_route;  // PDF files only
  bool needs_htr = false;                            // PDF files without a usable text layer

  Json to_json() const;
};

// Extracts one file. source_sha256 is the item's digest (checked before
// anything is read); without it the file's own SHA-256 is taken. Fails only
// for an invalid digest, a missing project, a sibling text file that is not
// UTF-8 ("sibling text is not valid UTF-8: <path>") and file-system errors.
ExtractSummary extract_one(const Project& project, const std::filesystem::path& image_path,
                           const std::optional<std::string>& source_sha256 = std::nullopt);

// extract_one for each path in order; a failure becomes a failed summary
// with sha256 "" and the failure's text, and the batch goes on.
std::vector<ExtractSummary> extract_batch(const Project& project, const std::vector<std::filesystem::path>& paths);

}  // namespace mirn::pipeline
