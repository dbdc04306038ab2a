// Any note text gives a bundle without failing; every person has a name, a
// surname and the tentative standing, and years stay within 1600-2029.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "extract/hints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const mirn::extract::IntakeHintBundle bundle = mirn::extract::parse_intake_text(text, "fuzz");
  if (bundle.people.size() > 5) std::abort();
  for (const auto& person : bundle.people) {
    if (person.name.empty() || person.surname.empty() || person.confidence != "TENTATIVE") std::abort();
  }
  for (const long long year : bundle.raw_years) {
    if (year < 1600 || year > 2029) std::abort();
  }
  return 0;
}
