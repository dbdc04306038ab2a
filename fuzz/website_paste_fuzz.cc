// Any paste gives a result without failing: notes that end with a closing
// note, years within 1600-2029, names of at most 80 characters, and JSON
// that the writer can print.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json.h"
#include "common/text.h"
#include "extract/website_paste.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const mirn::extract::WebsitePasteResult r = mirn::extract::parse_website_paste(text);
  if (r.confidence_notes.empty()) std::abort();
  const std::string& last = r.confidence_notes.back();
  if (last != "empty paste" && !last.starts_with("TENTATIVE") && !last.starts_with("no fields found")) std::abort();
  if (r.birth_year && (*r.birth_year < 1600 || *r.birth_year > 2029)) std::abort();
  if (r.name && (mirn::text::length(*r.name) > 80 || mirn::text::length(*r.name) < 1)) std::abort();
  if (r.parents && mirn::text::length(*r.parents) > 120) std::abort();
  if (mirn::json::pretty(r.to_json(), mirn::json::Ascii::kRaw).empty()) std::abort();
  return 0;
}
