/*
 * Builds the helper's one JSON result line and writes it to a descriptor. format_line writes the
 * four keys in sorted order by hand; append_list and append_text pass every string to the shared
 * JSON writer, with non-ASCII bytes kept raw and "/" escaped. emit_result and emit_error format
 * through a replaceable Formatter, and if it throws they write a fixed line instead. write_all
 * sits under both.
 */
#include "result.h"

#include <unistd.h>

#include <cerrno>

#include "common/json.h"

namespace mirn::vision_ocr {
namespace {

// Text, lines, notes and provider all go through here, so every string in the line is escaped the
// same way.
void append_text(std::string& out, std::string_view text) {
  json::append_string(out, text, json::Ascii::kRaw, json::Solidus::kEscape);
}

void append_list(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    append_text(out, items[i]);
  }
  out += ']';
}

}  // namespace

OcrResult failure(std::string message) {
  return {.provider = std::string(kUnavailable), .confidence_notes = {std::move(message)}};
}

// Keys are appended in alphabetical order. A new field must keep that order, because the tests'
// read_line re-formats what it parses and compares bytes.
std::string format_line(const OcrResult& result) {
  std::string out = "{\"confidence_notes\":";
  append_list(out, result.confidence_notes);
  out += ",\"lines\":";
  append_list(out, result.lines);
  out += ",\"provider\":";
  append_text(out, result.provider);
  out += ",\"text\":";
  append_text(out, result.text);
  out += "}\n";
  return out;
}

// The whole line is formatted before anything is written, so a throw leaves no partial output on
// fd, only the fixed line.
void emit_result(int fd, const OcrResult& result, Formatter format) noexcept {
  try {
    write_all(fd, format(result));
  } catch (...) {
    write_all(fd, kEncodeFailedLine);
  }
}

void emit_error(int fd, std::string_view message, Formatter format) noexcept {
  try {
    write_all(fd, format(failure(std::string(message))));
  } catch (...) {
    write_all(fd, kErrorLine);
  }
}

// Both emit functions ignore the false return.
bool write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A short write returns fewer bytes than asked; dropping them resumes the loop at the first
    // unwritten byte.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace mirn::vision_ocr
