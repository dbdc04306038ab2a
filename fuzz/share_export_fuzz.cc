// Whatever the tree holds, the scrub either refuses it as a tree it cannot
// read, or gives text that ends with a newline and in which no full SSN or
// codice fiscale survives, not even once its continuation lines are joined
// as a reader joins them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/text.h"
#include "share/gedcom_lines.h"
#include "share/scrub.h"
#include "strip/patterns.h"

namespace {

bool holds_number(std::string_view text) {
  return mirn::share::SSN_FULL_RE().search(text) || mirn::strip::CODICE_FISCALE_PATTERN().search(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view mode = (data[0] & 1) != 0 ? "public" : "family";
  const std::string_view tree(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string body;
  try {
    body = mirn::share::export_gedcom_text(tree, mode).body;
  } catch (const mirn::InvalidValueError&) {
    return 0;  // refused: nothing is published
  }
  if (body.empty() || body.back() != '\n') __builtin_trap();

  std::vector<std::string_view> lines;
  mirn::share::for_each_line(body, [&](std::string_view line) { lines.push_back(line); });
  for (const std::string_view line : lines) {
    if (holds_number(line)) __builtin_trap();
  }
  // Each line with the continuation lines after it, as readers join them.
  for (std::size_t i = 0; i < lines.size();) {
    const std::size_t count = mirn::share::continuation_count(lines, i);
    if (count > 0 && holds_number(mirn::share::join_continued(lines, i, count).text)) __builtin_trap();
    i += count + 1;
  }
  return 0;
}
