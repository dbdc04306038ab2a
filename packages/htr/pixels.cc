/*
 * Implements the pixel arithmetic declared in pixels.h: grey conversion of rows, the contrast
 * level table, the upscale target size and the Lanczos-3 resize. The resize builds one table of
 * taps per axis, then resamples each input row horizontally into a small ring of rows. Each output
 * row then sums those rows with its vertical weights, and rounds only at the end.
 */
#include "htr/pixels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mirn::htr::pixels {
namespace {

// Normalised sinc, sin(πx)/(πx), with its limit 1 at x = 0 so the centre tap never divides 0 by 0.
double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// The taps of one output position along one axis.
struct Taps {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

// One Taps per output position, over a contiguous run of input indices. After normalisation the
// weights sum to 1, so positions near an edge with fewer taps still keep flat areas flat.
std::vector<Taps> axis_taps(std::uint32_t in, std::uint32_t out) {
  std::vector<Taps> all(out);
  const double in_d = in;
  const double out_d = out;
  for (std::uint32_t x = 0; x < out; ++x) {
    // Example with in = 7 and out = 18 at x = 0: c ≈ 0.194, lo = -4 and hi = 3. The range is
    // clamped to 0..3, and t = 3.306 at i = 3 fails the test, so the taps are 0..2.
    const double c = (x + 0.5) * in_d / out_d;
    // |i + 0.5 - c| < 3 for i in (c - 3.5, c + 2.5).
    const auto lo = static_cast<std::int64_t>(std::floor(c - 3.5));
    const auto hi = static_cast<std::int64_t>(std::ceil(c + 2.5));
    Taps& taps = all[x];
    double sum = 0.0;
    bool started = false;
    // The floor and ceil bounds may be one index wider than needed; the |t| < 3 test below is the
    // real rule.
    for (std::int64_t i = std::max<std::int64_t>(lo, 0); i <= std::min<std::int64_t>(hi, in - 1); ++i) {
      const double t = static_cast<double>(i) + 0.5 - c;
      if (!(std::fabs(t) < 3.0)) continue;
      if (!started) {
        // first is the lowest kept index. The kept set is an interval, so the weights apply to
        // first, first+1, … in order.
        taps.first = static_cast<std::uint32_t>(i);
        started = true;
      }
      const double w = sinc(t) * sinc(t / 3.0);
      taps.weights.push_back(w);
      sum += w;
    }
    if (!started) {
      // Cannot happen for in >= 1 (the pixel under c is always a tap); kept total.
      taps.first = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(0.0, c)), in - 1);
      taps.weights.assign(1, 1.0);
      continue;
    }
    for (double& w : taps.weights) w /= sum;
  }
  return all;
}

// std::round rounds halves away from zero. Kernel overshoot below 0 or above 255 is clamped rather
// than wrapped.
std::uint8_t to_level(double v) {
  const double r = std::round(v);
  if (r <= 0.0) return 0;
  if (r >= 255.0) return 255;
  return static_cast<std::uint8_t>(r);
}

}  // namespace

// Reads width pixels of bands samples each. Any bands value other than 1, 2 or 3 is read as four
// samples per pixel.
void row_to_grey(const std::uint8_t* in, int bands, std::size_t width, std::uint8_t* out) {
  switch (bands) {
    case 1:
      std::copy(in, in + width, out);
      return;
    case 2:
      for (std::size_t x = 0; x < width; ++x, in += 2) out[x] = on_white(in[0], in[1]);
      return;
    case 3:
      for (std::size_t x = 0; x < width; ++x, in += 3) out[x] = grey_of(in[0], in[1], in[2]);
      return;
    default:
      for (std::size_t x = 0; x < width; ++x, in += 4) {
        const std::uint8_t a = in[3];
        out[x] = grey_of(on_white(in[0], a), on_white(in[1], a), on_white(in[2], a));
      }
      return;
  }
}

std::array<std::uint8_t, 256> contrast_table(int lo, int hi) {
  std::array<std::uint8_t, 256> table{};
  // An empty or reversed range gives the identity table.
  if (hi <= lo) {
    for (int v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(v);
    return table;
  }
  // Example with lo = 10 and hi = 20: s = 25.5 and offset = 255. For v = 15, 382.5 - 255 = 127.5
  // truncates to 127.
  const double s = 255.0 / static_cast<double>(hi - lo);
  const double offset = static_cast<double>(lo) * s;
  for (int v = 0; v < 256; ++v) {
    // Two roundings, as written: the product, then the difference.
    const double product = static_cast<double>(v) * s;
    const double level = std::trunc(product - offset);
    // Levels below lo come out negative and clamp to 0; levels above hi clamp to 255.
    table[v] = static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
  }
  return table;
}

Target target_size(std::uint64_t width, std::uint64_t height, int min_short_side) {
  const std::uint64_t shorter = std::min(width, height);
  // Returned unchanged, with upscaled false, when either side is 0, when min_short_side is not
  // positive, or when the shorter side already reaches the minimum.
  if (shorter == 0 || min_short_side <= 0 || shorter >= static_cast<std::uint64_t>(min_short_side)) {
    return {width, height, false};
  }
  const double factor = static_cast<double>(min_short_side) / static_cast<double>(shorter);
  const auto side = [factor](std::uint64_t s) {
    // Example: 1000 × 600 with a minimum of 1500 gives factor 2.5, so 2500 × 1500. Truncation can
    // leave the shorter side at min - 1.
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<double>(s) * factor));
  };
  return {side(width), side(height), true};
}

Grey resize_lanczos3(const Grey& in, std::uint32_t out_width, std::uint32_t out_height) {
  Grey out{out_width, out_height, {}};
  // When any size is zero, the asked size is returned with no pixels.
  if (in.width == 0 || in.height == 0 || out_width == 0 || out_height == 0) return out;
  out.pixels.resize(static_cast<std::size_t>(out_width) * out_height);
  const std::vector<Taps> across = axis_taps(in.width, out_width);
  const std::vector<Taps> down = axis_taps(in.height, out_height);

  // window is the largest vertical tap count. An output row needs rows first..last, and last -
  // first < window, so those rows sit in distinct slots of the ring.
  std::size_t window = 1;
  for (const Taps& t : down) window = std::max(window, t.weights.size());
  // Horizontally resampled input rows, each in slot (row % window).
  std::vector<double> rows(window * out_width);
  // Input rows resampled so far. next_row only grows, so each input row is resampled at most once.
  std::uint32_t next_row = 0;
  const auto resample_row = [&](std::uint32_t y) {
    const std::uint8_t* src = in.pixels.data() + static_cast<std::size_t>(y) * in.width;
    double* dst = rows.data() + (y % window) * out_width;
    for (std::uint32_t x = 0; x < out_width; ++x) {
      const Taps& t = across[x];
      const std::uint8_t* p = src + t.first;
      double v = 0.0;
      for (std::size_t k = 0; k < t.weights.size(); ++k) v += t.weights[k] * p[k];
      dst[x] = v;
    }
  };

  std::vector<double> sum(out_width);
  for (std::uint32_t y = 0; y < out_height; ++y) {
    const Taps& t = down[y];
    const std::uint32_t last = t.first + static_cast<std::uint32_t>(t.weights.size()) - 1;
    // A row is overwritten only by the row window positions later, and that one is past last. So
    // rows first..last are all still present here.
    for (; next_row <= last; ++next_row) resample_row(next_row);
    std::fill(sum.begin(), sum.end(), 0.0);
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const double w = t.weights[k];
      const double* row = rows.data() + ((t.first + k) % window) * out_width;
      for (std::uint32_t x = 0; x < out_width; ++x) sum[x] += w * row[x];
    }
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * out_width;
    for (std::uint32_t x = 0; x < out_width; ++x) dst[x] = to_level(sum[x]);
  }
  return out;
}

}  // namespace mirn::htr::pixels
