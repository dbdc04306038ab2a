// The arithmetic of page-image preparation over decoded 8-bit pixels: grey
// levels, auto-contrast and the Lanczos-3 upscale. Written out by hand so
// that every platform gives the same bytes (the image library's own grey,
// linear stretch and resize each round differently).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirn::htr::pixels {

// ITU-R BT.601 luma in integers: (299 R + 587 G + 114 B + 500) / 1000.
inline std::uint8_t grey_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

// A sample over white paper at coverage a (0 transparent, 255 opaque).
inline std::uint8_t on_white(std::uint8_t v, std::uint8_t a) {
  return static_cast<std::uint8_t>((v * a + 255u * (255u - a) + 127u) / 255u);
}

// One row of interleaved samples to grey: 1 band grey, 2 grey and alpha,
// 3 RGB, 4 RGB and alpha.
void row_to_grey(const std::uint8_t* in, int bands, std::size_t width, std::uint8_t* out);

// The level table that stretches [lo, hi] to the full range:
// trunc(v * s - lo * s) with s = 255 / (hi - lo) in double, clamped to 0-255.
// A single level (lo == hi) maps to itself.
std::array<std::uint8_t, 256> contrast_table(int lo, int hi);

struct Target {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool upscaled = false;
};
// The prepared size: a shorter side above 0 and below min_short_side is
// scaled up by min_short_side / shorter side, each side truncated (at least 1).
Target target_size(std::uint64_t width, std::uint64_t height, int min_short_side);

// A grey image, row by row.
struct Grey {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Separable Lanczos-3 resize, horizontal pass first. Output pixel x samples
// c = (x + 0.5) * in / out; the taps are the pixels i inside the image with
// |t| < 3, t = i + 0.5 - c, weighted sinc(t) sinc(t / 3) and normalised over
// the taps kept. Intermediate values stay in double; one rounding at the end,
// halves away from zero, clamped to 0-255. Holds only the few intermediate
// rows that one output row needs.
Grey resize_lanczos3(const Grey& in, std::uint32_t out_width, std::uint32_t out_height);

}  // namespace mirn::htr::pixels
