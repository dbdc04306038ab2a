// Whatever the bytes, parse_gedcom either refuses them as an invalid value or
// gives a document that the writer accepts and that reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "truth/gedcom.h"
#include "truth/gedcom_raw.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  mirn::truth::GedcomDocument document;
  try {
    document = mirn::truth::parse_gedcom(input);
  } catch (const mirn::InvalidValueError&) {
    return 0;
  }
  mirn::truth::require_writable(document);  // a parsed line is always writable
  const std::string text = mirn::truth::format_gedcom(document);
  const mirn::truth::GedcomDocument again = mirn::truth::parse_gedcom(text);
  if (!(again == document)) __builtin_trap();
  if (mirn::truth::format_gedcom(again) != text) __builtin_trap();
  return 0;
}
