/*
 * Turns one input file into a one-page UDF document and a summary. extract_one checks the caller's
 * digest and the project, and hashes the file when no digest is given. It then takes one path: a
 * missing file, a PDF routed by its text layer, an image that fails to decode, or an image read
 * from the recogniser, a sibling text file or a placeholder. Each path ends in finish, which fills
 * the summary and writes the document only when a digest is known. extract_batch turns each
 * exception into a failed summary.
 */
#include "pipeline/extract.h"

#include <exception>
#include <memory>

#include "common/errors.h"
#include "common/hash.h"
#include "common/paths.h"
#include "common/text.h"
#include "docpipe/udf.h"
#include "htr/client.h"
#include "htr/preprocess.h"
#include "intake/kind.h"

namespace mirn::pipeline {
namespace {

using docpipe::make_page;
using docpipe::Page;
using Path = std::filesystem::path;

struct Text {
  std::string text;
  std::string provider;
};

// A sibling that is absent or not a regular file, such as a folder, gives nullopt. Bytes that are
// not UTF-8 throw, and this runs outside from_recogniser's try, so the error leaves extract_one
// before any document is written.
std::optional<std::string> read_sibling(fs::Env& env, const Path& sibling) {
  if (!env.is_regular_file(sibling)) return std::nullopt;
  std::string bytes = env.read_file(sibling);
  if (!text::is_valid_utf8(bytes)) throw InvalidValueError("sibling text is not valid UTF-8: " + sibling.string());
  return bytes;
}

// The mock recogniser reads the first sibling text that exists; one that is
// not UTF-8 makes its transcript no transcript at all.
bool mock_read_bad_text(fs::Env& env, const Path& image) {
  for (const Path& candidate : htr::transcript_candidates(image)) {
    if (!env.is_regular_file(candidate)) continue;
    return !text::is_valid_utf8(env.read_file(candidate));
  }
  return false;
}

std::optional<Text> from_recogniser(fs::Env& env, const Path& image) {
  try {
    // A fresh client each time: its own mock balance, or the live stub when a key is set.
    const std::unique_ptr<htr::HTRClient> client = htr::get_client(env);
    const htr::HTRJobResult job = client->submit_image(image, 1);
    // Returning nothing here sends image_text on to read_sibling. That call then throws for the
    // bad sibling, so the page does not take the mock's transcript.
    if (job.mode == "mock" && mock_read_bad_text(env, image)) return std::nullopt;
    std::string transcript = text::strip(job.transcript);
    if (transcript.empty()) return std::nullopt;
    return Text{std::move(transcript), "htr:" + job.mode + ":" + job.provider};
  } catch (const std::exception&) {
    // Any failure of the recogniser hands over to the next source.
    return std::nullopt;
  }
}

// The first source that gives non-blank text: the recogniser, the sibling
// text file, the placeholder.
Text image_text(fs::Env& env, const Path& image) {
  // The build fails if docpipe ever allows a language model here.
  static_assert(!docpipe::ALLOW_LLM_NAS, "no language model reads a page");
  if (std::optional<Text> text = from_recogniser(env, image)) return std::move(*text);
  // The recogniser's first candidate is the path with its last extension
  // replaced by ".txt": scan.tar.gz gives scan.tar.txt.
  const Path sibling = htr::transcript_candidates(image).front();
  if (std::optional<std::string> bytes = read_sibling(env, sibling)) {
    // A blank sibling falls through to the placeholder.
    if (std::string stripped = text::strip(*bytes); !stripped.empty()) return {std::move(stripped), "sibling_txt"};
  }
  // Only the image's file name goes into the text, not its folders.
  return {"[docpipe placeholder] image=" + paths::file_name(image.string()) +
              " \u2014 synthetic text; not a live OCR result",
          "placeholder"};
}

// Why the file cannot serve as a page image, or nullopt when every pixel decodes.
std::optional<std::string> image_fault(fs::Env& env, const Path& path) {
  if (env.stat(path).size == 0) return "empty file";
  // Nothing is scaled here, so only the image's own size is bounded.
  const htr::ImageCheck check = htr::check_image(env, path, 0);
  // An unknown format gets a fixed reason. Any other fault carries the checker's own reason, such
  // as "image too large (60000×60000)".
  switch (check.fault) {
    case htr::ImageFault::kNone:
      break;
    case htr::ImageFault::kUnknownFormat:
      return "unidentified or corrupt image";
    default:
      return "image open failed: " + check.reason;
  }
  // A decode with no fault can still report a side of zero. A 5000×1 strip passes.
  if (check.width < 1 || check.height < 1) return "empty image dimensions";
  return std::nullopt;
}

// The extension is lowercased, so "atto.PDF" is routed as a PDF.
std::string lower_extension(const Path& path) {
  return text::lower(intake::file_extension(paths::file_name(path.string())));
}

// A text route always gives an "ok" page. When its preview is blank, the page text is a note
// holding the character estimate. Any other route, such as "scanned" or "unknown", sets needs_htr
// and gives a failed page with no text; its provider and error name the route.
Page pdf_page(const extract::PdfRouteResult& route, ExtractSummary& summary) {
  if (route.route == "text") {
    std::string text = text::strip(route.text_preview);
    if (text.empty()) {
      text = "[pdf_route:text] chars=" + std::to_string(route.char_estimate) + " \u2014 no preview harvest; route=text";
    }
    return make_page("p0", std::move(text), "ok", "pdf_route:text");
  }
  summary.needs_htr = true;
  return make_page("p0", "", "failed", "pdf_route:" + route.route,
                   "needs_htr: route=" + route.route + " (" + route.reason +
                       ") \u2014 scanned/unknown PDF; no page render in this path; use Transkribus HTR after image "
                       "export (K217)");
}

}  // namespace

// Keys come in a fixed order, and udf_path and error become null when absent. route and pdf_route
// appear only for PDF files, and needs_htr only when true.
Json ExtractSummary::to_json() const {
  Json out = Json::object();
  out["sha256"] = sha256;
  out["path"] = path;
  out["udf_path"] = udf_path ? Json(*udf_path) : Json(nullptr);
  out["page_statuses"] = page_statuses;
  out["ok"] = ok;
  out["error"] = error ? Json(*error) : Json(nullptr);
  if (pdf_route) {
    out["route"] = pdf_route->route;
    out["pdf_route"] = pdf_route->to_json();
  }
  if (needs_htr) out["needs_htr"] = true;
  return out;
}

ExtractSummary extract_one(const Project& project, const Path& image_path,
                           const std::optional<std::string>& source_sha256) {
  // An empty digest skips this check and counts as none, so the file is hashed instead.
  if (source_sha256 && !source_sha256->empty()) docpipe::check_source_digest(*source_sha256);
  project.require_exists();
  fs::Env& env = project.env();
  const bool is_file = env.is_regular_file(image_path);
  std::string digest = source_sha256.value_or("");
  if (digest.empty() && is_file) digest = hash::sha256_file_hex(env, image_path);

  ExtractSummary summary;
  // With no digest and no file the summary says "missing", but digest stays empty, so finish
  // writes no document.
  summary.sha256 = digest.empty() ? "missing" : digest;
  summary.path = image_path.string();
  // Captures summary by reference and returns a copy of it. Pages marked "ok" or "empty" count as
  // success. Errors from write_udf propagate out of extract_one.
  const auto finish = [&](Page page) {
    summary.page_statuses = {page.status};
    summary.ok = page.status == "ok" || page.status == "empty";
    summary.error = page.error;
    if (!digest.empty()) {
      const docpipe::Udf udf = docpipe::build_udf(project.id(), digest, summary.path, {std::move(page)});
      summary.udf_path = docpipe::write_udf(project, udf).string();
    }
    return summary;
  };

  if (!is_file) return finish(make_page("p0", "", "failed", std::nullopt, "file not found: " + summary.path));
  // The extension test comes before image_fault, so a PDF, even an empty one, is never decoded as
  // an image.
  if (lower_extension(image_path) == PDF_EXT) {
    summary.pdf_route = extract::route_pdf(env, image_path);
    Page page = pdf_page(*summary.pdf_route, summary);
    return finish(std::move(page));
  }
  if (std::optional<std::string> fault = image_fault(env, image_path)) {
    return finish(make_page("p0", "", "failed", std::nullopt, std::move(*fault)));
  }
  Text text = image_text(env, image_path);
  return finish(make_page("p0", std::move(text.text), "ok", std::move(text.provider)));
}

// No digest is passed, so each path is hashed from its own bytes. A caught failure leaves sha256
// empty, ok false and no document.
std::vector<ExtractSummary> extract_batch(const Project& project, const std::vector<Path>& paths) {
  std::vector<ExtractSummary> out;
  out.reserve(paths.size());
  for (const Path& path : paths) {
    try {
      out.push_back(extract_one(project, path));
    } catch (const std::exception& e) {
      ExtractSummary failed;
      failed.path = path.string();
      failed.page_statuses = {"failed"};
      failed.error = e.what();
      out.push_back(std::move(failed));
    }
  }
  return out;
}

}  // namespace mirn::pipeline
