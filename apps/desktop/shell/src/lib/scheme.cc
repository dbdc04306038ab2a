/*
 * Answers requests for the mirn scheme from the embedded asset table, and decides which addresses
 * frames may load and which links leave for the system browser. serve_scheme matches the host,
 * strips the query and fragment, percent-decodes the path, rejects any ".." segment or NUL byte,
 * then looks the path up. Every reply carries the same security headers. A request that fails any
 * step keeps the default 404 status and the fixed "not found" body.
 */
#include "lib/scheme.h"

#include <array>

#include "lib/assets.h"

namespace mirn::desktop::shell {
namespace {

// This text has static storage, so a reply's body view stays valid after serve_scheme returns.
constexpr std::string_view kNotFound = "not found";

// Returns -1 for any character that is not a hex digit, which percent_decode treats as a broken
// escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; false for a broken escape.
bool percent_decode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // An escape needs two more characters. For "%2" the size is 2 and i is 0, so 2 >= 2 refuses
    // it.
    if (i + 2 >= in.size()) return false;
    const int hi = hex_value(in[i + 1]);
    const int lo = hex_value(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // For example, "%2e" gives 2*16+14 = 46, a dot. So "%2E%2E%2F" decodes to "../" before the
    // segment check.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// Splits on both slash and backslash and looks for a segment that is exactly "..". Because the
// loop runs while start <= size, the part after the last separator is checked too. For
// "/assets/.." the segments are "", "assets" and "..", so the result is true.
bool has_dot_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Only ASCII capitals in text are folded, so the prefix must be written in lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// The vendor origin is added to connect-src only. With an empty origin the page may connect only
// to its own origin.
std::string content_security_policy(std::string_view vendor_origin) {
  std::string csp = "default-src 'self'; connect-src 'self'";
  if (!vendor_origin.empty()) {
    csp += ' ';
    csp += vendor_origin;
  }
  csp += "; img-src 'self' data: https:; style-src 'self' 'unsafe-inline'; object-src 'none'; base-uri 'none'";
  return csp;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  }};
  // A dot counts only when it comes after the last slash. In "/a.b/noext" the dot is at 2 and the
  // slash at 4, so the result is the octet-stream default. The match is case-sensitive, so ".PNG"
  // also falls to the default.
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view ext = path.substr(dot);
    for (const auto& [known, type] : kTypes)
      if (ext == known) return type;
  }
  return "application/octet-stream";
}

SchemeReply serve_scheme(std::string_view uri, std::string_view vendor_origin) {
  SchemeReply reply;
  reply.headers = {
      {"Content-Security-Policy", content_security_policy(vendor_origin)},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  reply.body = kNotFound;
  constexpr std::string_view kPrefix = "mirn://app";
  if (!starts_with_ci(uri, kPrefix)) return reply;
  std::string_view rest = uri.substr(kPrefix.size());
  // The host must end right here: mirn://apple/ or mirn://app:1/ is another host.
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return reply;
  // The query and fragment are cut before decoding, so an encoded "?" or "#" stays part of the
  // path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  if (!percent_decode(rest, path)) return reply;
  if (path.empty() || path == "/") path = "/index.html";
  // This check runs on the decoded path, so encoded dots and a "%00" NUL are caught as well.
  if (has_dot_dot_segment(path) || path.find('\0') != std::string::npos) return reply;
  const Asset* asset = find_asset(path);
  if (!asset) return reply;
  reply.status = 200;
  reply.mime_type = std::string(mime_type_for(path));
  // The body points at the asset's bytes without copying them.
  reply.body = asset->bytes;
  return reply;
}

bool frame_may_load(std::string_view uri) { return uri == "about:blank" || uri.starts_with("mirn://app/"); }

bool opens_externally(std::string_view uri) {
  if (starts_with_ci(uri, "mailto:")) return true;
  if (!starts_with_ci(uri, "https://")) return false;
  const std::string_view rest = uri.substr(8);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // A user name or password in the address is how links hide their real host.
  return !authority.empty() && authority.find('@') == std::string_view::npos;
}

}  // namespace mirn::desktop::shell
