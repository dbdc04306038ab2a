// Failures of one recognition run and the note that names each of them.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace mirn::vision_ocr {

class OcrError : public std::runtime_error {
 public:
  enum class Kind {
    kLoadFailed,    // the image cannot be opened or decoded
    kVisionFailed,  // the recogniser failed
  };
  OcrError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

inline OcrError load_failed(const std::string& message) { return {OcrError::Kind::kLoadFailed, message}; }
inline OcrError vision_failed(const std::string& message) { return {OcrError::Kind::kVisionFailed, message}; }

// One line for any exception: a std::system_error as category, " code=",
// value, a blank and its message; others by what(); anything else as
// "unknown error".
std::string describe_error(const std::exception_ptr& error);

// The failure line's note: "load failed: " or "vision failed: " and the
// message; every other exception is a failed recognition.
std::string failure_note(const std::exception_ptr& error);

}  // namespace mirn::vision_ocr
