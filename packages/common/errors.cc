/*
 * Gives each ErrorKind the name of its error class, which is what kind_name() returns.
 */
#include "common/errors.h"

namespace mirn {

const char* Error::kind_name() const {
  switch (kind_) {
    case ErrorKind::kNotFound:
      return "NotFoundError";
    case ErrorKind::kInvalidValue:
      return "InvalidValueError";
    case ErrorKind::kMissingKey:
      return "MissingKeyError";
    case ErrorKind::kPermission:
      return "PermissionError";
    case ErrorKind::kCrypto:
      return "CryptoError";
    case ErrorKind::kAlreadyExists:
      return "AlreadyExistsError";
    case ErrorKind::kIo:
      return "IoError";
    case ErrorKind::kInputRequired:
      return "InputRequiredError";
    case ErrorKind::kBusy:
      return "BusyError";
    case ErrorKind::kOutsideProject:
      return "OutsideProjectError";
    case ErrorKind::kRuntime:
      return "RuntimeError";
  }
  // Reached only by a value outside the enumerators, which no case matches.
  return "Error";
}

}  // namespace mirn
