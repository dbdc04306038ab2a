// The helper's one result line: the record, its writer and the stand-ins
// written when a line cannot be formatted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirn::vision_ocr {

inline constexpr std::string_view kProvider = "tesseract";
inline constexpr std::string_view kUnavailable = "unavailable";
inline constexpr std::string_view kUsage = "usage: mirn-vision-ocr <image-path>";

struct OcrResult {
  std::string text;  // lines joined with line feeds
  std::vector<std::string> lines;
  std::string provider;
  std::vector<std::string> confidence_notes;
};

// A failed run: no text, no lines, provider "unavailable", the message alone.
OcrResult failure(std::string message);

// One compact JSON object with sorted keys and a final line feed; UTF-8 as
// is (invalid bytes as U+FFFD), "/" written as \/. Throws only std::bad_alloc.
std::string format_line(const OcrResult& result);

// Written byte for byte when formatting fails; their key order is not sorted.
inline constexpr std::string_view kEncodeFailedLine =
    "{\"text\":\"\",\"lines\":[],\"provider\":\"tesseract\",\"confidence_notes\":[\"json encode failed\"]}\n";
inline constexpr std::string_view kErrorLine =
    "{\"text\":\"\",\"lines\":[],\"provider\":\"unavailable\",\"confidence_notes\":[\"error\"]}\n";

using Formatter = std::string (*)(const OcrResult&);

// Writes a completed recognition's line to fd, or kEncodeFailedLine.
void emit_result(int fd, const OcrResult& result, Formatter format = format_line) noexcept;
// Writes the failure line for message to fd, or kErrorLine.
void emit_error(int fd, std::string_view message, Formatter format = format_line) noexcept;

// Writes all bytes, resuming after interruptions and short writes; false
// when the descriptor refuses them. Safe in a signal handler.
bool write_all(int fd, std::string_view bytes) noexcept;

}  // namespace mirn::vision_ocr
