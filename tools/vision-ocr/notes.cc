/*
 * Builds the result in one pass over the regions. Regions blank after trimming are dropped before
 * confidence is counted, and kept lines are joined with newlines. The notes then follow a fixed
 * order, and the very-short check runs apart from the low-confidence count, so one short low line
 * gets both warnings.
 */
#include "notes.h"

#include "common/text.h"

namespace mirn::vision_ocr {
OcrResult build_result(const Recognition& recognition) {
  OcrResult result{.provider = std::string(kProvider)};
  std::size_t low = 0;
  for (const Region& region : recognition.regions) {
    std::string line = text::trim(region.text);
    if (line.empty()) continue;
    if (region.confidence < kLowConfidence) ++low;
    result.lines.push_back(std::move(line));
  }
  result.text = text::join(result.lines, "\n");

  auto& notes = result.confidence_notes;
  notes.push_back("provider " + std::string(kProvider));
  notes.push_back("recognition_languages " + text::join(recognition.languages, "+"));
  if (result.lines.empty()) {
    notes.push_back("no text recognized");
  } else if (low > 0) {
    notes.push_back("weak_ocr: " + std::to_string(low) + " low-confidence line(s)");
  }
  if (result.lines.size() == 1 && text::grapheme_count(result.lines[0]) <= kVeryShortCharacters) {
    notes.push_back("weak_ocr: very short recognition");
  }
  return result;
}

}  // namespace mirn::vision_ocr
