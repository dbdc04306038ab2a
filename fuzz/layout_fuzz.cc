// The layout reader must never crash, hang or load anything, whatever the
// file holds: only its syntax failures may come out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "htr/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  try {
    const mirn::htr::LayoutResult r = mirn::htr::parse_layout_bytes(xml);
    (void)r.to_json().dump();
  } catch (const mirn::htr::LayoutSyntaxError&) {
  }
  return 0;
}
