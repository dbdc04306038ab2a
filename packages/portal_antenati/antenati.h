// The state-archive image adapter: one civil-register page image into the
// project's own folder, recorded as a candidate packet. Images stay on the
// local disk; nothing here uploads, mirrors or publishes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "common/project.h"

namespace mirn::portal {

inline constexpr std::string_view ANTENATI_PACKAGE = "portal_antenati";
inline constexpr bool ALLOW_CDN_UPLOAD = false;
static_assert(!ALLOW_CDN_UPLOAD, "images never leave the local disk");
inline constexpr std::uint64_t DEFAULT_MAX_BYTES = 15728640;
inline constexpr long DEFAULT_TIMEOUT_SEC = 60;
inline constexpr std::string_view ENV_LIVE_STUB = "MIRN_ANTENATI_LIVE_STUB";

// A refused, failed or unreachable live fetch.
class LiveFetchError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
};

Json load_synthetic_manifest(fs::Env& env, const std::optional<std::filesystem::path>& path = std::nullopt);
// The first image of the first canvas: "IIIF manifest missing sequences", ...
std::string manifest_image_id(const Json& manifest);
std::string manifest_id(const Json& manifest);

struct BlobRecord {
  std::string sha256;
  std::string filename;
  std::string local_path;  // relative to the project, "/" separated
};

// The tile copied under its content address, keeping its times and mode.
BlobRecord write_local_blob(fs::Env& env, const std::filesystem::path& source, const std::filesystem::path& folder,
                            const std::filesystem::path& project_dir);

// The hosts of the live allowlist file (the package's when none is given).
std::vector<std::string> load_live_hosts(fs::Env& env, const std::optional<std::filesystem::path>& path = std::nullopt);
// The host as a URL parser reads it (after any user information), lower-cased.
std::string url_host(std::string_view url);
bool host_allowed(std::string_view url, const std::vector<std::string>& hosts);
bool live_stub_enabled();
// ".jpg", ".png", ... from the lower-cased URL path; ".bin" otherwise.
std::string image_suffix(std::string_view url);

struct FetchOptions {
  std::uint64_t max_bytes = DEFAULT_MAX_BYTES;
  long timeout_sec = DEFAULT_TIMEOUT_SEC;
};
// One GET of an allowlisted https (or loopback http) URL, the body handed to
// sink in pieces; LiveFetchError on any failure. Redirects are never followed.
void fetch_https(std::string_view url, const std::vector<std::string>& hosts, const FetchOptions& options,
                 const std::function<void(std::string_view)>& sink);

struct AntenatiRun {
  std::string mode = "cassette";
  std::string output_dir = "raw";
  std::optional<std::string> task_id;
  std::vector<std::string> person_refs;
  Json query = Json::object();
  std::optional<std::string> image_url;
  std::optional<long long> max_requests;
  std::optional<long long> max_bytes;
};

Json run_antenati(const Project& project, const AntenatiRun& run);

}  // namespace mirn::portal
