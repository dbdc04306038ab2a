// Character error rate of a recognised text against its transcription.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirn::vision_ocr {

// NFC, every run of white space one blank, trimmed: what both sides are
// compared as.
std::u32string comparable(std::string_view text);

struct Score {
  std::size_t distance = 0;  // edits over code points
  std::size_t length = 0;    // of the reference
  double rate() const { return length == 0 ? (distance == 0 ? 0.0 : 1.0) : double(distance) / double(length); }
};

Score score(std::string_view reference, std::string_view hypothesis);

}  // namespace mirn::vision_ocr
