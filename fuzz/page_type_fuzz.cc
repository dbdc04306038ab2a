// Any page text is typed without failing: one of the five labels, scores
// that add up to one, and an action and gate that follow the label and the
// confidence.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/fs.h"
#include "extract/page_type.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mirn::extract;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TypeGateResult r = classify_page(mirn::fs::Env::posix(), text);
  double total = 0.0;
  for (const double s : r.scores) total += s;
  if (std::fabs(total - 1.0) > 1e-9) std::abort();
  if (r.confidence < 0.0 || r.confidence > 1.0) std::abort();
  if ((r.action == "skip") != (r.label == "junk")) std::abort();
  if (r.gated != (r.confidence >= GATE_MIN)) std::abort();
  return 0;
}
