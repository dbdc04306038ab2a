// Any transcript gives a provisional report: every entity and suggestion is
// provisional, find_plan comes last, at most three sentence-bank hits score
// within (0, 1], and the excerpt is a prefix of the transcript. Input that
// parses as a JSON object is also tried as a whole packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/json.h"
#include "common/text.h"
#include "kg/provisional.h"

namespace {

void check(const mirn::Json& report, const std::string& transcript) {
  const mirn::Json& queries = report["kg_queries"];
  if (queries.empty() || queries.back()["id"] != "find_plan" || queries.size() > 3) std::abort();
  for (const auto& e : report["entities"]) {
    if (e["status"] != "PROVISIONAL" || e["span"].get<std::string>().empty()) std::abort();
  }
  const mirn::Json& hits = report["embed_hits"];
  if (hits.size() > 3) std::abort();
  for (const auto& hit : hits) {
    const double score = hit["score"].get<double>();
    if (!(score > 0.0 && score <= 1.0)) std::abort();
  }
  const std::string excerpt = report["transcript_excerpt"].get<std::string>();
  if (transcript.compare(0, excerpt.size(), excerpt) != 0) std::abort();
  // The report is always writable as the engine's JSON.
  (void)mirn::json::pretty(report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const mirn::clock::FixedClock clock(1767225600);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string transcript = mirn::text::sanitize(bytes);
  const mirn::Json packet = {{"packet_id", "ep_fuzz"}, {"claim", {{"transcript", transcript}}}};
  check(mirn::kg::build_provisional_report(packet, "p", std::nullopt, clock), transcript);

  mirn::Json parsed;
  if (mirn::json::try_parse(bytes, &parsed) && parsed.is_object()) {
    const mirn::Json report = mirn::kg::build_provisional_report(parsed, "p", std::nullopt, clock);
    check(report, mirn::kg::packet_transcript(parsed));
  }
  return 0;
}
