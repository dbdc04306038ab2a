/*
 * Pins the pixel arithmetic to exact bytes: BT.601 grey and paper compositing, the truncating
 * contrast table, target sizes with their truncation, and the streamed Lanczos-3 resize. The
 * resize is checked against a direct reference that keeps the whole intermediate image and scans
 * every input pixel for taps.
 */
#include "htr/pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace mirn::htr::pixels {
namespace {

TEST(Grey, BT601InIntegersAndTransparencyOnWhitePaper) {
  // 299 × 255 + 500 = 76745, and 76745 / 1000 = 76.
  EXPECT_EQ(grey_of(255, 0, 0), 76);  // pure red
  EXPECT_EQ(grey_of(0, 255, 0), 150);
  EXPECT_EQ(grey_of(0, 0, 255), 29);
  EXPECT_EQ(grey_of(255, 255, 255), 255);
  // (1000 + 500) / 1000 = 1, so dark levels are not lost to rounding.
  EXPECT_EQ(grey_of(1, 1, 1), 1);
  const std::uint8_t rgba[] = {0, 0, 0, 0, 0, 0, 0, 255, 200, 100, 50, 128};
  std::uint8_t out[3];
  row_to_grey(rgba, 4, 3, out);
  EXPECT_EQ(out[0], 255);  // fully transparent black is paper
  EXPECT_EQ(out[1], 0);
  // on_white(200, 128) = (25600 + 32385 + 127) / 255 = 227. The same is done for each channel
  // before the luma.
  EXPECT_EQ(out[2], grey_of(on_white(200, 128), on_white(100, 128), on_white(50, 128)));
  const std::uint8_t grey_alpha[] = {10, 255, 10, 0};
  row_to_grey(grey_alpha, 2, 2, out);
  // Grey with full alpha keeps its level; alpha 0 gives white paper, 255.
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[1], 255);
}

TEST(AutoContrast, TruncatesTheDifferenceOfTwoDoubleProducts) {
  struct Case {
    int lo, hi, v, want;
  };
  const Case cases[] = {
      {0, 25, 25, 254},    // 25 * 10.2 is just under 255 in double: kept as the arithmetic gives it
      {0, 7, 7, 255},      // single precision would give 254
      {0, 255, 128, 128},  // already full range
      {10, 20, 10, 0},    {10, 20, 20, 255}, {10, 20, 15, 127}, {10, 20, 0, 0},  // below lo clamps
      {10, 20, 30, 255},                                                         // above hi clamps
  };
  for (const Case& c : cases) {
    const auto table = contrast_table(c.lo, c.hi);
    EXPECT_EQ(table[c.v], c.want) << c.lo << ".." << c.hi << " v=" << c.v;
  }
  // lo == hi gives back every level unchanged.
  const auto single = contrast_table(77, 77);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(single[v], v);
}

TEST(TargetSize, ScalesTheShorterSideUpToTheMinimumTruncatingEachSide) {
  // Factor 1500 / 600 = 2.5 gives 2500 × 1500.
  const Target a = target_size(1000, 600, 1500);
  EXPECT_EQ(a.width, 2500u);
  EXPECT_EQ(a.height, 1500u);
  EXPECT_TRUE(a.upscaled);
  const Target b = target_size(2000, 1600, 1500);
  EXPECT_EQ(b.width, 2000u);
  EXPECT_EQ(b.height, 1600u);
  EXPECT_FALSE(b.upscaled);
  // A one-pixel-wide strip is scaled 1500 times, so its long side becomes 6,000,000.
  const Target strip = target_size(1, 4000, 1500);
  EXPECT_EQ(strip.width, 1500u);
  EXPECT_EQ(strip.height, 6000000u);
  EXPECT_FALSE(target_size(0, 500, 1500).upscaled);
  // side * (1500 / side) falls just short of 1500 for 78 shorter sides.
  int short_of_minimum = 0;
  for (std::uint64_t side = 1; side < 1500; ++side) {
    const Target t = target_size(side, 5000, 1500);
    // The truncated shorter side is always the minimum or one below it.
    EXPECT_TRUE(t.width == 1500 || t.width == 1499) << side;
    short_of_minimum += t.width == 1499 ? 1 : 0;
  }
  EXPECT_EQ(short_of_minimum, 78);
}

// The formula written out directly, one output pixel at a time.
Grey reference_resize(const Grey& in, std::uint32_t ow, std::uint32_t oh) {
  const auto kernel = [](double t) {
    const auto sinc = [](double x) { return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x); };
    return sinc(t) * sinc(t / 3.0);
  };
  const auto taps = [&](std::uint32_t x, std::uint32_t n_in, std::uint32_t n_out) {
    const double c = (x + 0.5) * static_cast<double>(n_in) / static_cast<double>(n_out);
    std::vector<std::pair<std::uint32_t, double>> out;
    double sum = 0;
    for (std::uint32_t i = 0; i < n_in; ++i) {
      const double t = i + 0.5 - c;
      if (std::fabs(t) < 3.0) {
        out.emplace_back(i, kernel(t));
        sum += kernel(t);
      }
    }
    for (auto& tap : out) tap.second /= sum;
    return out;
  };
  // The full horizontally resampled image, in height × out-width doubles.
  std::vector<double> across(static_cast<std::size_t>(ow) * in.height);
  for (std::uint32_t y = 0; y < in.height; ++y) {
    for (std::uint32_t x = 0; x < ow; ++x) {
      double v = 0;
      for (const auto& [i, w] : taps(x, in.width, ow)) v += w * in.pixels[y * in.width + i];
      across[y * ow + x] = v;
    }
  }
  Grey out{ow, oh, std::vector<std::uint8_t>(static_cast<std::size_t>(ow) * oh)};
  for (std::uint32_t y = 0; y < oh; ++y) {
    const auto down = taps(y, in.height, oh);
    for (std::uint32_t x = 0; x < ow; ++x) {
      double v = 0;
      for (const auto& [i, w] : down) v += w * across[i * ow + x];
      // Rounds and clamps like to_level, so any difference comes from the sums and not the final
      // step.
      out.pixels[y * ow + x] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
    }
  }
  return out;
}

TEST(Lanczos3, StreamedRowsGiveTheFormulasBytes) {
  // A fixed seed makes the random pixels the same on every run.
  std::mt19937 random(12);
  struct Case {
    std::uint32_t w, h, ow, oh;
  };
  // The cases include a single column, a single row, an unchanged width and the identity size.
  const Case cases[] = {{7, 5, 18, 12}, {1, 9, 3, 27}, {9, 1, 22, 2}, {13, 11, 13, 29}, {4, 4, 4, 4}, {2, 3, 5, 7}};
  for (const Case& c : cases) {
    Grey in{c.w, c.h, std::vector<std::uint8_t>(static_cast<std::size_t>(c.w) * c.h)};
    for (auto& v : in.pixels) v = static_cast<std::uint8_t>(random() % 256);
    const Grey got = resize_lanczos3(in, c.ow, c.oh);
    EXPECT_EQ(got.pixels, reference_resize(in, c.ow, c.oh).pixels)
        << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh;
    // At the identity size, t is a whole number at every tap, and sinc is 0 there except at t = 0,
    // so each pixel is copied as it is.
    if (c.w == c.ow && c.h == c.oh) {
      EXPECT_EQ(got.pixels, in.pixels);
    }
  }
  // Normalised taps keep a flat page flat, edges included.
  Grey flat{6, 4, std::vector<std::uint8_t>(24, 200)};
  for (const std::uint8_t v : resize_lanczos3(flat, 15, 10).pixels) EXPECT_EQ(v, 200);
}

}  // namespace
}  // namespace mirn::htr::pixels
