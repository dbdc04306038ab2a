// Whatever the bytes, parse_gedcom either refuses them as an invalid value or
// gives a document that the writer accepts and that reads back the same; the
// normaliser that imports use agrees with both.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "truth/gedcom.h"
#include "truth/gedcom_raw.h"

namespace {

template <class Fn>
std::optional<std::string> failure_of(Fn fn) {
  try {
    fn();
  } catch (const mirn::InvalidValueError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirn::truth;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  GedcomDocument document;
  std::string normalized;
  const auto parse_failure = failure_of([&] { document = parse_gedcom(input); });
  const auto normalize_failure = failure_of([&] { normalized = normalize_gedcom(input); });
  if (parse_failure != normalize_failure) __builtin_trap();
  if (parse_failure) return 0;

  require_writable(document);  // throws, and so fails the run, for a line that would not read back
  const std::string text = format_gedcom(document);
  if (text != normalized) __builtin_trap();
  const GedcomDocument again = parse_gedcom(text);
  if (!(again == document)) __builtin_trap();
  if (format_gedcom(again) != text) __builtin_trap();
  return 0;
}
