// PAGE XML and ALTO XML layout files read into one structured transcript:
// regions, lines with their coordinates, and the plain text. Element and
// attribute names are compared by local name, so namespaced and plain files
// read alike. The reader refuses files over the size ceiling before parsing,
// refuses any DOCTYPE (so no entity can be declared) and loads nothing from
// outside the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/fs.h"
#include "common/json.h"

namespace mirn::htr {

inline constexpr std::uint64_t MAX_PAGE_ALTO_BYTES = 8'388'608;

// "<path> is <size> bytes, over the 8388608-byte PAGE/ALTO XML ceiling".
class PageAltoTooLargeError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
};

// A file that is not well-formed XML (or holds a DOCTYPE):
// "<parser message>: line L, column C", the column counted from 0.
class LayoutSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class LayoutFormat { kPage, kAlto };

struct LayoutRegion {
  std::string id;
  std::optional<std::string> type;
  std::optional<std::string> coords;
  long long line_count = 0;  // lines with non-empty text
};

struct LayoutLine {
  std::string id;
  std::string region_id;
  std::string text;
  std::optional<std::string> coords;
};

struct LayoutResult {
  LayoutFormat format = LayoutFormat::kPage;
  std::vector<LayoutRegion> regions;
  std::vector<LayoutLine> lines;
  std::string transcript;  // non-empty line texts, one per line

  std::string_view format_name() const { return format == LayoutFormat::kAlto ? "ALTO" : "PAGE"; }
  Json regions_json() const;
  Json lines_json() const;
  // {format, regions, lines, transcript}
  Json to_json() const;
};

// Detects the format and parses. NotFoundError "layout XML not found: <path>",
// PageAltoTooLargeError, LayoutSyntaxError.
LayoutResult parse_layout_xml(fs::Env& env, const std::filesystem::path& path);
// One format, whatever the file looks like; the same failures.
LayoutResult parse_page_xml(fs::Env& env, const std::filesystem::path& path);
LayoutResult parse_alto_xml(fs::Env& env, const std::filesystem::path& path);

// The same over bytes already in memory (no ceiling check): for fuzzing and
// tests. Without a format, it is detected.
LayoutResult parse_layout_bytes(std::string_view xml, std::optional<LayoutFormat> format = std::nullopt);

}  // namespace mirn::htr
