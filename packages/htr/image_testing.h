// Test images made at test time, and a reader of the prepared PNG files.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/module.h"
#include "common/process.h"
#include "htr/image_module.h"
#include "htr/pixels.h"

namespace mirn::htr::testing {

// Runs ImageMagick's convert with these arguments; fails the test when it fails.
inline void convert(const std::vector<std::string>& args) {
  process::Options options;
  options.argv = {"convert"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.input = process::Input::kNull;
  const process::Result r = process::run(options);
  ASSERT_TRUE(r.started && r.exit_code == 0) << "convert failed: " << r.start_error << r.err;
}

// Decodes an image through the engine's own module, to grey.
inline pixels::Grey read_grey(const std::filesystem::path& path) {
  auto entry = reinterpret_cast<MirnImageEntry>(module::symbol(MIRN_IMAGE_MODULE_FILE, MIRN_IMAGE_ENTRY, nullptr));
  pixels::Grey grey;
  if (!entry) {
    ADD_FAILURE() << "no image module";
    return grey;
  }
  const MirnImageApi* api = entry();
  MirnImage* image = nullptr;
  MirnImageHeader header{};
  char error[256] = {};
  if (api->open(path.c_str(), &image, &header, error, sizeof error) != MIRN_IMAGE_OK) {
    ADD_FAILURE() << path << ": " << error;
    return grey;
  }
  grey.width = header.width;
  grey.height = header.height;
  grey.pixels.resize(static_cast<std::size_t>(grey.width) * grey.height);
  struct Ctx {
    pixels::Grey* grey;
    int bands;
  } ctx{&grey, header.bands};
  const MirnImageRows rows = [](void* c, std::uint32_t y, std::uint32_t, const std::uint8_t* data, std::size_t) {
    auto* context = static_cast<Ctx*>(c);
    pixels::row_to_grey(data, context->bands, context->grey->width,
                        context->grey->pixels.data() + static_cast<std::size_t>(y) * context->grey->width);
    return 0;
  };
  EXPECT_EQ(api->decode(image, rows, &ctx, error, sizeof error), MIRN_IMAGE_OK) << error;
  api->close(image);
  return grey;
}

// One PNG chunk: length, type, data and CRC.
inline std::string png_chunk(const std::string& type, const std::string& data) {
  std::string out;
  const auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
  };
  const std::string body = type + data;
  put32(static_cast<std::uint32_t>(data.size()));
  out += body;
  put32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  return out;
}

// The signature and the header chunk of an 8-bit grey PNG of w x h.
inline std::string grey_png_start(std::uint32_t w, std::uint32_t h) {
  std::string ihdr;
  for (const std::uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>((v >> shift) & 0xff);
  }
  ihdr += std::string("\x08\x00\x00\x00\x00", 5);
  return "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr);
}

// 133 bytes: a header, then a text chunk that declares 0x7fffffff bytes.
inline std::string png_with_endless_chunk() {
  std::string png = grey_png_start(100, 100) + std::string("\x7f\xff\xff\xfftEXt", 8);
  png.resize(133, 'a');
  return png;
}

// An 8 MB PNG of 1000 x 1000 grey pixels whose image data go on after the
// last row with 8 GiB of zeros: one deflate stream, valid to its checksum,
// that repeats the same flushed block of 1 MiB of zeros.
inline std::string png_inflating_past_its_rows() {
  constexpr std::uint32_t kSide = 1000;
  constexpr int kRepeats = 8192;
  std::string rows;
  for (std::uint32_t y = 0; y < kSide; ++y) rows += '\0' + std::string(kSide, '\x80');
  const std::string zeros(std::size_t{1} << 20, '\0');
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  const auto deflate_all = [&](const std::string& in, int flush) {
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  std::string data = deflate_all(rows, Z_FULL_FLUSH);
  // After a full flush a block refers to nothing before it, so it repeats.
  const std::string block = deflate_all(zeros, Z_FULL_FLUSH);
  std::string tail = deflate_all("", Z_FINISH);
  deflateEnd(&z);
  data.reserve(data.size() + block.size() * kRepeats + tail.size());
  for (int i = 0; i < kRepeats; ++i) data += block;
  uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  const uLong zeros_check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()), zeros.size());
  for (int i = 0; i < kRepeats; ++i) check = adler32_combine(check, zeros_check, static_cast<z_off_t>(zeros.size()));
  tail.resize(tail.size() - 4);
  for (int shift = 24; shift >= 0; shift -= 8) tail += static_cast<char>((check >> shift) & 0xff);
  return grey_png_start(kSide, kSide) + png_chunk("IDAT", data + tail) + png_chunk("IEND", "");
}

}  // namespace mirn::htr::testing
