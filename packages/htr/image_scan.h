// The sizes that an image file declares, checked against the file before the
// image library sees it: a chunk, box, block or pixel array that runs past
// the end of the file refuses it at once, and a PNG's image data may inflate
// to no more than its declared pixels need. The libraries would otherwise
// allocate what a lying header asks for, or inflate whatever follows the
// last row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/fs.h"
#include "htr/image_module.h"
#include "htr/preprocess.h"

namespace mirn::htr {

struct ImageScan {
  ImageFault fault = ImageFault::kNone;  // kCorrupt or kTooLarge when refused
  std::string reason;
  std::uint64_t bytes_read = 0;      // of the file
  std::uint64_t bytes_inflated = 0;  // of a PNG's image data
  bool ok() const { return fault == ImageFault::kNone; }
};

// "image too large (<w>×<h>)"
std::string too_large_reason(std::uint64_t width, std::uint64_t height);

// The bytes that a PNG's image data inflates to: every row of every pass
// with its filter byte. Zero for a header that no PNG decoder accepts.
std::uint64_t png_image_data_bytes(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                   int interlace);

// Walks the file's declared structure in one pass. Formats that it does not
// know, and a file that cannot be read, pass: the decoder reports them.
ImageScan scan_image_sizes(fs::Env& env, const MirnImageApi& api, const std::filesystem::path& path);

}  // namespace mirn::htr
