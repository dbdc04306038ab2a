// The image formats that the engine reads, told by their leading bytes. The
// engine's size checks and its image module, which picks the loader by it,
// share this one table.
#pragma once

#include <cstddef>
#include <string_view>

namespace mirn::htr {

enum class ImageFormat { kUnknown, kJpeg, kPng, kGif, kTiff, kWebp, kHeif, kBmp };

// How many leading bytes the sniff looks at.
inline constexpr std::size_t kImageSniffBytes = 16;

inline ImageFormat sniff_image_format(std::string_view head) {
  const auto starts = [&](std::string_view s) { return head.substr(0, s.size()) == s; };
  if (starts("\xff\xd8\xff")) return ImageFormat::kJpeg;
  if (starts("\x89PNG\r\n\x1a\n")) return ImageFormat::kPng;
  if (starts("GIF87a") || starts("GIF89a")) return ImageFormat::kGif;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)) ||
      starts(std::string_view("II+\0", 4)) || starts(std::string_view("MM\0+", 4)))
    return ImageFormat::kTiff;
  if (starts("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") return ImageFormat::kWebp;
  if (head.size() >= 12 && head.substr(4, 4) == "ftyp") {
    const std::string_view brand = head.substr(8, 4);
    for (std::string_view b : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"}) {
      if (brand == b) return ImageFormat::kHeif;
    }
  }
  if (starts("BM")) return ImageFormat::kBmp;
  return ImageFormat::kUnknown;
}

}  // namespace mirn::htr
