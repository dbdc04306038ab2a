// The application's own scheme: mirn://app/… serves the embedded interface,
// with the window's security headers on every answer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirn::desktop::shell {

inline constexpr std::string_view kScheme = "mirn";
inline constexpr std::string_view kAppOrigin = "mirn://app";
inline constexpr std::string_view kDefaultVendorOrigin = "https://mirn.example";

// The content security policy of the window, for the vendor site's origin.
std::string content_security_policy(std::string_view vendor_origin);

struct SchemeReply {
  int status = 404;
  std::string mime_type = "text/plain; charset=utf-8";
  std::string_view body;  // points into the asset table, or at a fixed text
  std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to one request of the scheme: host "app" only, "/" meaning
// /index.html, and no ".." segment, plain or encoded.
SchemeReply serve_scheme(std::string_view uri, std::string_view vendor_origin);

// The MIME type of a file by its extension.
std::string_view mime_type_for(std::string_view path);

// Whether a frame may load this address: the app's own pages and about:blank.
bool frame_may_load(std::string_view uri);

// Where a link that leaves the app goes: https (without user or password)
// and mailto open in the system browser; everything else is refused.
bool opens_externally(std::string_view uri);

}  // namespace mirn::desktop::shell
