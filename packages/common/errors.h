// Typed failures raised inside the engine. Command handlers catch them and
// choose the message and exit status; main() catches whatever is left.
#pragma once

#include <stdexcept>
#include <string>

namespace mirn {

enum class ErrorKind {
  kNotFound,
  kInvalidValue,
  kMissingKey,
  kPermission,
  kCrypto,
  kAlreadyExists,
  kIo,
  // Nowhere to take a secret from (the passphrase or a secret value).
  kInputRequired,
  // Another run held the project's writer lock for longer than the wait.
  kBusy,
  // A path inside a project that a link leads out of it.
  kOutsideProject,
  // An operation that ran and found it must not finish (a leak in a site).
  kRuntime,
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const { return kind_; }
  // Short name of the kind, used when a failure reaches main() uncaught.
  const char* kind_name() const;

 private:
  ErrorKind kind_;
};

#define MIRN_ERROR_CLASS(Name, Kind)                                                 \
  class Name : public Error { /* NOLINT(bugprone-macro-parentheses): a class name */ \
   public:                                                                           \
    explicit Name(const std::string& message) : Error(Kind, message) {}              \
  };

MIRN_ERROR_CLASS(NotFoundError, ErrorKind::kNotFound)
MIRN_ERROR_CLASS(InvalidValueError, ErrorKind::kInvalidValue)
MIRN_ERROR_CLASS(MissingKeyError, ErrorKind::kMissingKey)
MIRN_ERROR_CLASS(PermissionError, ErrorKind::kPermission)
MIRN_ERROR_CLASS(CryptoError, ErrorKind::kCrypto)
MIRN_ERROR_CLASS(AlreadyExistsError, ErrorKind::kAlreadyExists)
MIRN_ERROR_CLASS(InputRequiredError, ErrorKind::kInputRequired)
MIRN_ERROR_CLASS(BusyError, ErrorKind::kBusy)
MIRN_ERROR_CLASS(OutsideProjectError, ErrorKind::kOutsideProject)
MIRN_ERROR_CLASS(RuntimeError, ErrorKind::kRuntime)

#undef MIRN_ERROR_CLASS

// A file-system failure; the message names the path and the cause, and the
// system's error number tells "no such file" (ENOENT) from the others.
class IoError : public Error {
 public:
  explicit IoError(const std::string& message, int error_number = 0)
      : Error(ErrorKind::kIo, message), error_number_(error_number) {}
  int error_number() const { return error_number_; }

 private:
  int error_number_;
};

}  // namespace mirn
