// Offline copies of research pages as proofs: an HTML file and its
// provenance in the project's archives folder. The default mock page only
// records the address; live mode hands the page to the SingleFile archiver,
// which the engine starts and never carries. Never reaches the tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/project.h"

namespace mirn::archive {

inline constexpr const char* ENV_SINGLEFILE_BIN = "MIRN_SINGLEFILE_BIN";
inline constexpr const char* ENV_SINGLEFILE_ALLOW_PATH = "MIRN_SINGLEFILE_ALLOW_PATH";
inline constexpr const char* ENV_SINGLEFILE_FORCE = "MIRN_SINGLEFILE_FORCE";

struct ArchiveResult {
  std::string url;  // the checked address
  std::optional<std::string> path;
  std::string mode;  // "mock", "live", "skipped" or "forced_mock"
  std::optional<std::string> skipped_reason;

  // auto_merge is always false.
  Json to_json() const;
};

struct CaptureOptions {
  std::string mode = "mock";
  std::optional<std::string> archiver;  // the caller's path; when given, the only one tried
  double archiver_timeout_seconds = 180;
};

// The address must pass the research host allowlist and the project must
// exist before anything is written. Every write into the project is made
// under its writer lock; a live archiver runs without it.
ArchiveResult capture_url(const Project& project, std::string_view url, const CaptureOptions& options = {});

// The archive's stem: "20260314T091502123456_9f3a_www_example_org".
std::string stem(const clock::Instant& at, std::string_view random_hex, std::string_view host);

}  // namespace mirn::archive
