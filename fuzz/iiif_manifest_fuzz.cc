// The manifest read path never fails but with a typed failure, and an image
// it finds is a non-empty text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/errors.h"
#include "common/json.h"
#include "portal_antenati/antenati.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mirn::Json value;
  if (!mirn::json::try_parse(std::string(reinterpret_cast<const char*>(data), size), &value)) return 0;
  try {
    if (mirn::portal::manifest_image_id(value).empty()) std::abort();
  } catch (const mirn::InvalidValueError&) {
  }
  if (mirn::portal::manifest_id(value).empty()) std::abort();
  return 0;
}
