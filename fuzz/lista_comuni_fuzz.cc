// Any published-list or JSON text gives rows or a typed failure, and the
// rows read back the same from the cache form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/errors.h"
#include "common/json.h"
#include "common/text.h"
#include "extract/comune.h"
#include "extract/comune_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  std::vector<mirn::extract::ComuneRecord> rows;
  try {
    rows = mirn::extract::parse_lista_comuni_js(source);
  } catch (const mirn::Error&) {
    return 0;
  }
  const std::string cache = mirn::extract::comuni_cache_text(rows);
  const auto fast = mirn::extract::read_plain_comune_rows(cache);
  if (!fast || *fast != mirn::extract::comune_rows_from_json(mirn::json::parse(cache))) std::abort();
  return 0;
}
