#include "ipc/path_guard.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <filesystem>

#include "common/fs.h"
#include "common/text.h"

namespace mirn::desktop {

std::string quoted_form(std::string_view utf8) {
  std::string out = "\"";
  for (const char32_t c : text::decode(utf8)) {
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (text::is_printable(c) && !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) {
      text::append_utf8(out, c);
      continue;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
    out += hex;
  }
  out += '"';
  return out;
}

Expected<void> reject_path_traversal(std::string_view path) {
  if (path.empty()) return unexpected(std::string("empty path"));
  if (path.find('\0') != std::string_view::npos) return unexpected(std::string("NUL in path"));
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of("/\\", start);
    if (path.substr(start, end - start) == "..") return unexpected("path traversal rejected: " + quoted_form(path));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

Expected<std::string> validate_file_path(std::string_view path, bool must_exist) {
  if (auto ok = reject_path_traversal(path); !ok) return unexpected(ok.error());
  if (!must_exist) return std::string(path);
  const std::filesystem::path p{std::string(path)};
  if (!fs::Env::posix().is_regular_file(p)) return unexpected("not a regular file: " + quoted_form(path));
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(p, ec);
  if (ec) return unexpected("cannot resolve path " + quoted_form(path) + ": " + ec.message());
  std::string resolved = text::sanitize(canonical.native());
  if (auto ok = reject_path_traversal(resolved); !ok) return unexpected(ok.error());
  return resolved;
}

Expected<void> validate_project_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return unexpected("invalid project_id length: " + quoted_form(id));
  const auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!lower_or_digit(id[0])) return unexpected("invalid project_id first char: " + quoted_form(id));
  for (const char c : id.substr(1)) {
    if (!lower_or_digit(c) && c != '_' && c != '-') return unexpected("invalid project_id charset: " + quoted_form(id));
  }
  return {};
}

}  // namespace mirn::desktop
