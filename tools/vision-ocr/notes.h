// Turns what the recogniser read into the result and its confidence notes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace mirn::vision_ocr {

// One text line as the recogniser returned it, confidence 0 to 100.
struct Region {
  std::string text;
  float confidence = 0;
};

struct Recognition {
  std::vector<Region> regions;         // in reading order
  std::vector<std::string> languages;  // the ones actually loaded
};

// A line below this confidence counts as low; one equal to it does not.
inline constexpr float kLowConfidence = 40.0f;
// One kept line of at most this many characters is a very short recognition.
inline constexpr std::size_t kVeryShortCharacters = 11;

// Keeps every region that is not blank once trimmed of Unicode white space
// (Zs, Zl, Zp, U+0009 to U+000D, U+0085) and writes the notes:
// provider, languages, then "no text recognized" or the low-confidence
// count, then the very-short warning.
OcrResult build_result(const Recognition& recognition);

}  // namespace mirn::vision_ocr
