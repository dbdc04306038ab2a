// Fetching the pinned comuni list into the local cache: the codice-fiscale-js
// tarball at one version, checked against its digest before it is opened,
// unpacked in memory, and written as the cache beside a provenance file.
// An operator program (mirn-fetch-comuni), never part of the engine.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors.h"

namespace mirn::extract {

inline constexpr std::string_view COMUNI_TARBALL_PATH = "/codice-fiscale-js/-/codice-fiscale-js-2.3.23.tgz";
// The 2.3.23 tarball (911,948 bytes), with the list at package/src/lista-comuni.js.
inline constexpr std::string_view COMUNI_TARBALL_SHA256 =
    "cd03a25110f13414a559d781ce26f4ae5f85d8146e2535019a869059bd547634";
inline constexpr std::size_t COMUNI_TARBALL_MAX_BYTES = 5'242'880;
inline constexpr std::size_t COMUNI_MEMBER_MAX_BYTES = 8'388'608;
inline constexpr std::string_view COMUNI_USER_AGENT = "mirn-extract/2.3.23";
// The registry that publishes the package; its base address is a setting.
inline constexpr std::string_view ENV_COMUNI_REGISTRY = "MIRN_COMUNI_REGISTRY";
// A PEM file trusted in place of the system's certificates.
inline constexpr std::string_view ENV_COMUNI_CA_FILE = "MIRN_COMUNI_CA_FILE";

// The refusals of a fetch; name() is the failure's own name.
class ComuniFetchError : public Error {
 public:
  explicit ComuniFetchError(const std::string& message) : Error(ErrorKind::kInvalidValue, message) {}
  virtual const char* name() const { return "ComuniFetchError"; }
};

class ComuniTarballTooLargeError : public ComuniFetchError {
 public:
  using ComuniFetchError::ComuniFetchError;
  const char* name() const override { return "ComuniTarballTooLargeError"; }
};

class ComuniDigestMismatchError : public ComuniFetchError {
 public:
  using ComuniFetchError::ComuniFetchError;
  const char* name() const override { return "ComuniDigestMismatchError"; }
};

class ComuniMemberTooLargeError : public ComuniFetchError {
 public:
  using ComuniFetchError::ComuniFetchError;
  const char* name() const override { return "ComuniMemberTooLargeError"; }
};

// MIRN_COMUNI_REGISTRY (default the package's public registry) followed by
// the tarball's path; InvalidValueError unless it is an https address.
std::string pinned_tarball_url();

struct FetchOptions {
  std::optional<std::filesystem::path> destination;  // default: the cache file
  std::optional<std::string> url;                    // default: pinned_tarball_url()
  double timeout_seconds = 60;                       // bounds the whole request
  std::string expected_sha256 = std::string(COMUNI_TARBALL_SHA256);
  std::optional<std::filesystem::path> ca_file;  // default: MIRN_COMUNI_CA_FILE when set
};

// Writes the provenance file and then the cache, each atomically, and returns
// the cache's path. Nothing is written unless every check has passed; a
// failure leaves an earlier cache as it was. IoError for transport failures
// (refused, unverifiable, timed out, redirected off https, "HTTP <status> for
// <address>"), the ComuniFetchError kinds, NotFoundError when the list is
// missing or empty, InvalidValueError for a list that is not UTF-8 or has no rows.
std::filesystem::path fetch_pinned_comuni(const FetchOptions& options = {});

}  // namespace mirn::extract
