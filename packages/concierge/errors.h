// Failures of bundles: sealing or opening (crypto) and refused imports.
#pragma once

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

inline constexpr const char* kWrongPassphrase = "wrong passphrase or corrupt Fernet bundle";

}  // namespace mirn::concierge
