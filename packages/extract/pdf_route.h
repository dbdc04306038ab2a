// PDF routing: whether a PDF file carries an extractable text layer ("text"),
// is a scan or an image-dominated document that needs recognition
// ("scanned"), or cannot be told ("unknown"), with a short preview harvested
// from its literal strings. Signals are counted over the file's objects and
// decoded page contents (through the PDF module), never over image, font or
// other binary stream data; a file the module cannot open, or an engine
// without the module, is judged on its raw bytes with every stream's data
// left out. Text held only in hexadecimal strings is not read. Never writes
// anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs.h"
#include "common/json.h"

namespace mirn::extract {

inline constexpr std::size_t PDF_SCAN_LIMIT = 8'388'608;
inline constexpr std::size_t PDF_HEADER_WINDOW = 1024;
inline constexpr long long PDF_TEXT_THRESHOLD = 32;
inline constexpr long long PDF_WEAK_TEXT_THRESHOLD = 12;
inline constexpr long long PDF_IMAGE_MARK_THRESHOLD = 1;
inline constexpr long long PDF_DEFAULT_PREVIEW_CHARS = 2000;

struct PdfRouteResult {
  std::string route;   // "text", "scanned" or "unknown"
  std::string reason;  // token, mostly followed by the counters that decided it
  std::string text_preview;
  long long char_estimate = 0;
  std::optional<long long> page_estimate;

  // {route, reason, text_preview, char_estimate, page_estimate}
  Json to_json() const;
};

// Ordinary file problems come back as "unknown" with a reason token, never
// as failures.
PdfRouteResult route_pdf(fs::Env& env, const std::filesystem::path& path,
                         long long max_preview_chars = PDF_DEFAULT_PREVIEW_CHARS);

// The signals and the decision table over bytes that are already PDF syntax
// (a view or a raw prefix): for tests and fuzzing.
PdfRouteResult route_pdf_syntax(std::string_view bytes, long long max_preview_chars = PDF_DEFAULT_PREVIEW_CHARS);

// The raw bytes with everything from each `stream` keyword to the next
// `endstream` left out.
std::string without_stream_data(std::string_view bytes);

}  // namespace mirn::extract
