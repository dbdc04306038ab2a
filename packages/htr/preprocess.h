// Page-image preparation before recognition: the first frame of an image as
// 8-bit grey, contrast stretched to the full range and scaled up until its
// shorter side reaches the minimum, written as a PNG working copy.
//
// The image library lives in a module that is loaded at the first call; when
// it cannot be loaded, every image is "unreadable ... image support not
// available (<reason>)".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs.h"
#include "common/json.h"

namespace mirn::htr {

inline constexpr int MIN_SHORT_SIDE = 1500;
inline constexpr std::string_view PREPROCESS_RECIPE = "grayscale_autocontrast_upscale_v1";
// Bounds checked from the header, before any pixel is decoded.
inline constexpr std::uint64_t MAX_INPUT_PIXELS = 200'000'000;
inline constexpr std::uint64_t MAX_OUTPUT_PIXELS = 100'000'000;
inline constexpr std::string_view PREPARED_SUFFIX = ".prepped.png";

struct PreprocessResult {
  std::string path;  // the written PNG file
  std::string recipe;
  std::string sha256_before;  // of the input file
  std::string sha256_after;   // of the written file
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool upscaled = false;

  Json to_json() const;
};

// Where the prepared copy goes: out_path with its extension made ".png"
// (compared case-insensitively), else the input's whole file name with
// ".prepped.png" appended, in the input's own folder.
std::filesystem::path prepared_path(const std::filesystem::path& image_path,
                                    const std::optional<std::filesystem::path>& out_path = std::nullopt);

// Prepares the image and writes it (missing folders created) as a new file
// renamed over the destination, so that a link there is replaced, never
// written through. NotFoundError "image not found: <path>"; InvalidValueError
// "unreadable image: <path>: <why>" for anything that cannot be decoded,
// including images over the pixel bounds and files whose declared sizes do
// not hold (image_scan.h); IoError "<prepared path>: <system
// text>" when the copy cannot be written. The image library reads the input
// itself; env reads its digest and writes the copy.
PreprocessResult preprocess_image(fs::Env& env, const std::filesystem::path& image_path,
                                  const std::optional<std::filesystem::path>& out_path = std::nullopt,
                                  int min_short_side = MIN_SHORT_SIDE);

// Why an image cannot be used, for callers that decide before recognition.
enum class ImageFault {
  kNone,
  kUnknownFormat,  // not a format the engine reads (text, PDF, SVG ...)
  kCorrupt,        // truncated or damaged data
  kTooLarge,       // over the pixel bounds
  kOther,          // unreadable file, image support missing
};
std::string_view image_fault_name(ImageFault fault);  // "unknown_format", "corrupt", ...

struct ImageCheck {
  ImageFault fault = ImageFault::kNone;
  std::string reason;  // the text after "unreadable image: <path>: "
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool ok() const { return fault == ImageFault::kNone; }
};

// Decodes the whole first frame without keeping it: the check that every
// pixel can be read, with the same bounds as preparation. A caller that
// never scales the image up passes a min_short_side of 0, so that only the
// image's own size is bounded. env reads the file for the size checks that
// come before the decoder (image_scan.h).
ImageCheck check_image(fs::Env& env, const std::filesystem::path& path, int min_short_side = MIN_SHORT_SIDE);

}  // namespace mirn::htr
