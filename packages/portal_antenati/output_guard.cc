#include "portal_antenati/output_guard.h"

#include <array>

#include "common/paths.h"
#include "common/text.h"

namespace mirn::portal {
namespace {

// A scheme named here is refused as remote; any other non-empty scheme is still refused, only with
// a different message.
constexpr std::array<std::string_view, 12> kRemoteSchemes = {"gs",   "s3",   "cdn",  "ftp",  "gcs",   "data",
                                                             "file", "ftps", "http", "wasb", "azure", "https"};
constexpr std::array<std::string_view, 4> kCdnMarkers = {"cdn.", ".cloudfront.net", ".akamai", "cloudflare"};
constexpr std::string_view kStorageSuffix = ".amazonaws.com";

bool is_remote_scheme(std::string_view scheme) {
  for (std::string_view s : kRemoteSchemes) {
    if (s == scheme) return true;
  }
  return false;
}

}  // namespace

void check_output_text(std::string_view folder) {
  const std::string text = text::strip(folder);
  if (text.empty()) throw RemoteOutputError("output_dir must be non-empty");
  const std::string lowered = text::lower(text);
  if (const std::size_t sep = lowered.find("://"); sep != std::string::npos) {
    const std::string scheme = lowered.substr(0, sep);
    if (is_remote_scheme(scheme)) throw RemoteOutputError("remote scheme not allowed: " + scheme + "://");
    if (!scheme.empty()) throw RemoteOutputError("unsupported URI scheme: " + scheme + "://");
  }
  for (std::string_view s : kRemoteSchemes) {
    if (lowered.starts_with(std::string(s) + "://")) {
      throw RemoteOutputError("remote scheme not allowed: " + std::string(s) + "://");
    }
  }
  // Checked on the stripped text, so "//cdn.example.com/x" is refused here before the host checks.
  if (text.starts_with("//")) throw RemoteOutputError("protocol-relative URLs are not allowed");
  // The host is everything before the first '/', or the whole text if there is none; for example
  // "cdn.example.com/raw" yields "cdn.example.com".
  const std::string host = lowered.substr(0, lowered.find('/'));
  // Only a segment with a dot that does not start with one is treated as a host, so "raw", "./raw"
  // (host ".") and "../x" (host "..") fall through to the path checks.
  if (host.find('.') != std::string::npos && !host.starts_with(".")) {
    for (std::string_view marker : kCdnMarkers) {
      if (host.find(marker) != std::string::npos) throw RemoteOutputError("CDN-like host not allowed: " + host);
    }
    // For example "bucket.s3.amazonaws.com/raw" or "s3.eu-west-1/raw" is refused here.
    if (host.ends_with(kStorageSuffix) || host.starts_with("s3.")) {
      throw RemoteOutputError("remote storage host not allowed: " + host);
    }
  }
}

std::filesystem::path validate_local_output_dir(const Project& project, std::string_view folder) {
  check_output_text(folder);
  project.require_exists();
  // The text checks saw the stripped form, so the path is built from that same stripped form.
  const std::filesystem::path given(text::strip(folder));
  const std::filesystem::path base = paths::resolve(project.dir());
  // A relative folder is joined onto the project folder; both sides go through paths::resolve, so
  // they are compared in the same form.
  std::filesystem::path resolved = paths::resolve(given.is_absolute() ? given : project.dir() / given);
  // The project folder itself is accepted; anything resolving outside it, such as "../elsewhere",
  // is refused with both resolved paths in the message.
  if (!paths::is_within(resolved, base)) {
    throw RemoteOutputError("output_dir must resolve under project vault (" + base.string() + "), got " +
                            resolved.string());
  }
  return resolved;
}

}  // namespace mirn::portal
