// Opens one image file the way the desktop's formats need it: PNG, JPEG,
// GIF, TIFF, WebP and BMP, first page or frame, transparency over white.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct Pix;

namespace mirn::vision_ocr {

struct PixFree {
  void operator()(Pix* pix) const;
};
using Image = std::unique_ptr<Pix, PixFree>;

// Bounds that keep one run's memory in check; the side limit is the
// recogniser's own.
inline constexpr std::int64_t kMaxFileBytes = 256LL * 1024 * 1024;
inline constexpr std::int64_t kMaxSide = 32767;
inline constexpr std::int64_t kMaxPixels = 40'000'000;

// The decoded image, or OcrError (load failed) naming the path as given.
Image load_image(const std::string& path);

}  // namespace mirn::vision_ocr
