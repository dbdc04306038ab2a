// Test images made at test time, and a reader of the prepared PNG files.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace mirn::htr::testing
