// Failures of bundles: sealing or opening (crypto) and refused imports.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/errors.h"

namespace mirn::concierge {

// Sealing or opening a bundle failed.
class BundleCryptoError : public CryptoError {
 public:
  using CryptoError::CryptoError;
};

// An import refused as a whole ("empty bundle tar", "project already exists: ...").
class BundleImportError : public Error {
 public:
  explicit BundleImportError(const std::string& message) : Error(ErrorKind::kInvalidValue, message) {}
};

// The archive inside a bundle cannot be read, or one of its members is
// refused ("refused bundle member 'x': why").
class BundleExtractError : public BundleImportError {
 public:
  using BundleImportError::BundleImportError;
};

// A failed file operation: what was being done, the path and the reason.
[[noreturn]] inline void io_fail(const std::string& what, const std::filesystem::path& path, int err = errno) {
  throw IoError(what + " " + path.string() + ": " + std::strerror(err));
}

inline constexpr const char* kWrongPassphrase = "wrong passphrase or corrupt Fernet bundle";

}  // namespace mirn::concierge
