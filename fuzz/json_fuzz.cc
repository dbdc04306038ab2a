// The JSON reader must never crash, and what the writer produces must read
// back to the same document in every format.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json.h"

namespace {
// Python-style writers print infinities as Infinity, which JSON cannot read back.
bool finite_everywhere(const mirn::Json& v) {
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  if (v.is_structured())
    for (const auto& e : v)
      if (!finite_everywhere(e)) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  mirn::Json value;
  if (!mirn::json::try_parse(input, &value) || !finite_everywhere(value)) return 0;
  for (const std::string& text : {mirn::json::pretty(value), mirn::json::line(value), mirn::json::compact(value),
                                  mirn::json::pretty(value, mirn::json::Ascii::kRaw)}) {
    mirn::Json again;
    if (!mirn::json::try_parse(text, &again)) __builtin_trap();
    if (mirn::json::compact(again) != mirn::json::compact(value)) __builtin_trap();
  }
  return 0;
}
