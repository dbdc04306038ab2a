/*
 * Both functions rethrow the stored exception to branch on its type. failure_note prefixes an
 * OcrError's message by its kind and sends every other exception through describe_error under
 * "vision failed: ", so main's catch-all always gets one note.
 */
#include "errors.h"

#include <system_error>

namespace mirn::vision_ocr {

std::string describe_error(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    return std::string(e.code().category().name()) + " code=" + std::to_string(e.code().value()) + " " +
           e.code().message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string failure_note(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OcrError& e) {
    return (e.kind() == OcrError::Kind::kLoadFailed ? "load failed: " : "vision failed: ") + std::string(e.what());
  } catch (...) {
    return "vision failed: " + describe_error(error);
  }
}

}  // namespace mirn::vision_ocr
