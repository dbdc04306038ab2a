// A repair only ever appends closers to the trimmed text and always parses;
// a refusal leaves the text as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "common/text.h"
#include "extract/json_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const mirn::extract::JsonRepair r = mirn::extract::repair_boundary(text);
  if (!r.applied) {
    if (r.text != text) std::abort();
    return 0;
  }
  const std::string trimmed = mirn::text::strip(text);
  if (!r.ok || r.text.compare(0, trimmed.size(), trimmed) != 0) std::abort();
  if (r.text.find_first_not_of("]}", trimmed.size()) != std::string::npos) std::abort();
  mirn::Json parsed;
  if (!mirn::json::try_parse(r.text, &parsed)) std::abort();
  return 0;
}
