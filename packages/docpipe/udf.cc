/*
 * Converts UDF documents and their pages to and from JSON, and keeps them at
 * processed/<digest>/udf.json inside a project. Reading through Udf::from_json and writing through
 * write_udf apply the same checks: the current schema version, a non-empty source_sha256, and page
 * statuses from ALLOWED_PAGE_STATUSES. Every path is built from a digest that first passes
 * check_source_digest, so loading and writing reject a bad digest before touching the file system.
 * pages_text gives later stages one text made from the pages that did not fail.
 */
#include "docpipe/udf.h"

#include <algorithm>

#include "common/errors.h"
#include "common/hash.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::docpipe {
namespace {

// Digests with this prefix are accepted when they hold no slash, backslash or NUL, so each stays a
// single path component.
constexpr std::string_view kMissingPrefix = "missing:";

bool allowed_status(std::string_view status) {
  return std::find(std::begin(ALLOWED_PAGE_STATUSES), std::end(ALLOWED_PAGE_STATUSES), status) !=
         std::end(ALLOWED_PAGE_STATUSES);
}

[[noreturn]] void invalid_status(const Json& status) {
  throw InvalidValueError("invalid page status: " + literal(status));
}

void check_version(const Json& version) {
  // Only an integer equal to SCHEMA_VERSION passes; a null version is reported as 0 in the
  // message.
  if (version.is_number_integer() && version.get<long long>() == SCHEMA_VERSION) return;
  throw InvalidValueError("unsupported UDF schema_version: " + (version.is_null() ? "0" : text_form(version)));
}

Json optional_text(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

Page page_from_json(const Json& value) {
  if (!value.is_object()) throw InvalidValueError("udf page must be an object");
  const Json& status = json::member(value, "status");
  // Status is the only page field that must be present and valid. The others fall back: page_id
  // and text to empty, ocr_provider and error to absent.
  if (!status.is_string() || !allowed_status(status.get<std::string>())) invalid_status(status);
  Page page;
  page.page_id = json::get_text(value, "page_id").value_or("");
  page.text = json::get_text(value, "text").value_or("");
  // A regions value that is not an array is ignored, leaving the Page's default.
  if (const Json& regions = json::member(value, "regions"); regions.is_array()) page.regions = regions;
  page.status = status.get<std::string>();
  page.ocr_provider = json::get_text(value, "ocr_provider");
  page.error = json::get_text(value, "error");
  return page;
}

}  // namespace

const std::string& check_source_digest(const std::string& digest) {
  if (hash::is_sha256_hex(digest)) return digest;
  // The three-character view includes the NUL, where a plain literal would end.
  if (digest.starts_with(kMissingPrefix) && digest.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos) {
    return digest;
  }
  throw InvalidValueError("invalid source digest: " + literal(digest));
}

Json Page::to_json() const {
  Json out = Json::object();
  out["page_id"] = page_id;
  out["text"] = text;
  out["regions"] = regions;
  out["status"] = status;
  out["ocr_provider"] = optional_text(ocr_provider);
  out["error"] = optional_text(error);
  return out;
}

Page make_page(std::string page_id, std::string text, std::string status, std::optional<std::string> ocr_provider,
               std::optional<std::string> error) {
  if (!allowed_status(status)) invalid_status(status);
  // A new page always gets an empty regions array.
  return {std::move(page_id), std::move(text),         Json::array(),
          std::move(status),  std::move(ocr_provider), std::move(error)};
}

Udf Udf::from_json(const Json& value) {
  if (!value.is_object()) throw InvalidValueError("udf must be an object");
  check_version(json::member(value, "schema_version"));
  Udf udf;
  udf.source_sha256 = json::get_text(value, "source_sha256").value_or("");
  // Only emptiness is checked here; the digest form is checked when a path is built from it.
  if (udf.source_sha256.empty()) throw InvalidValueError("udf missing source_sha256");
  udf.source_path = json::get_text(value, "source_path");
  udf.project_id = json::get_text(value, "project_id").value_or("");
  const Json& pages = json::member(value, "pages");
  // A null pages member gives a UDF with no pages; any other value that is not a list fails.
  if (!pages.is_null() && !pages.is_array()) throw InvalidValueError("udf pages must be a list");
  if (pages.is_array()) {
    for (const Json& page : pages) udf.pages.push_back(page_from_json(page));
  }
  return udf;
}

Json Udf::to_json() const {
  Json out = Json::object();
  out["schema_version"] = schema_version;
  out["source_sha256"] = source_sha256;
  out["source_path"] = optional_text(source_path);
  out["project_id"] = project_id;
  Json list = Json::array();
  for (const Page& page : pages) list.push_back(page.to_json());
  out["pages"] = std::move(list);
  return out;
}

// Checks the statuses and stamps the current SCHEMA_VERSION; the digest is not checked until the
// UDF is written.
Udf build_udf(const std::string& project_id, const std::string& source_sha256, const std::string& source_path,
              std::vector<Page> pages) {
  for (const Page& page : pages) {
    if (!allowed_status(page.status)) invalid_status(page.status);
  }
  return {SCHEMA_VERSION, source_sha256, source_path, project_id, std::move(pages)};
}

std::filesystem::path udf_dir(const Project& project, const std::string& source_sha256) {
  // The digest is checked before the project is touched or the directory created, so a value such
  // as "../../x" never reaches the file system.
  check_source_digest(source_sha256);
  project.require_exists();
  std::filesystem::path dir = project.path("processed") / source_sha256;
  project.env().create_dirs(dir);
  return dir;
}

std::filesystem::path udf_path(const Project& project, const std::string& source_sha256) {
  return project.path("processed") / check_source_digest(source_sha256) / "udf.json";
}

std::filesystem::path write_udf(const Project& project, const Udf& udf) {
  // Repeats from_json's checks on the in-memory UDF before anything is written.
  check_version(udf.schema_version);
  if (udf.source_sha256.empty()) throw InvalidValueError("udf missing source_sha256");
  for (const Page& page : udf.pages) {
    if (!allowed_status(page.status)) invalid_status(page.status);
  }
  std::filesystem::path path = udf_dir(project, udf.source_sha256) / "udf.json";
  write_processed_file(project, path, udf.to_json());
  return path;
}

void write_processed_file(const Project& project, const std::filesystem::path& path, const Json& value) {
  // Leftover temporary files for this path are removed before the new write.
  project.remove_stale_temps_of(path);
  json::write_file(project.env(), path, value);
}

Udf load_udf(const Project& project, const std::string& source_sha256) {
  // udf_path checks the digest before require_exists, so a bad digest fails as invalid even when
  // the project is missing.
  const std::filesystem::path path = udf_path(project, source_sha256);
  project.require_exists();
  // A missing file raises NotFoundError naming the full path; a foreign file fails inside
  // from_json.
  if (!project.env().is_regular_file(path)) throw NotFoundError("udf not found: " + path.string());
  return Udf::from_json(json::read_file(project.env(), path));
}

std::string pages_text(const Udf& udf) {
  std::vector<std::string> parts;
  for (const Page& page : udf.pages) {
    // Failed pages are left out, and pages that are blank after stripping are dropped. So both a
    // UDF with no pages and one whose pages all failed give an empty string, and the all-failed
    // case has to be told apart from the pages themselves.
    if (page.status == "failed") continue;
    std::string text = text::strip(page.text);
    if (!text.empty()) parts.push_back(std::move(text));
  }
  // Pages are joined by a single newline each.
  return text::join(parts, "\n");
}

}  // namespace mirn::docpipe
