/*
 * Tests page-image preparation end to end: each case draws or writes an input file, runs
 * preprocess_image or check_image, and inspects the written PNG, its digests and sizes, or the
 * exact error text. expect_plain_grey_png walks the PNG chunks by hand and inflates the image data
 * with zlib to prove the output format. The image cases cover colour models, bit depths, frames,
 * third-party images in eight parallel shards, malformed and oversized inputs, and destinations
 * that are links, folders or failing writes.
 */
#include "htr/preprocess.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "common/errors.h"
#include "common/fs.h"
#include "common/hash.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"
#include "htr/image_testing.h"

namespace mirn::htr {
namespace {

using Path = std::filesystem::path;
using htr::testing::convert;
using htr::testing::png_chunk;
using htr::testing::read_grey;
using mirn::testing::failure_of;
using mirn::testing::TempDir;

// Reads a big-endian 32-bit value at byte offset at, the byte order PNG uses for chunk lengths and
// IHDR sizes; the caller keeps at + 4 within the string.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<unsigned char>(s[at + 3]);
}

// The written file is an 8-bit grey PNG with nothing but its image: no
// metadata chunk, no interlace, every row unfiltered.
void expect_plain_grey_png(const Path& path) {
  const std::string png = read_grey(path).pixels.empty() ? "" : mirn::testing::read_file(path);
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  std::string idat;
  std::uint32_t width = 0, height = 0;
  // Walks chunk by chunk from just after the 8-byte signature and stops once fewer than 8 bytes
  // remain for a length and a type.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::uint32_t size = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    const std::string data = png.substr(at + 8, size);
    if (type == "IHDR") {
      width = be32(data, 0);
      height = be32(data, 4);
      EXPECT_EQ(data[8], 8);   // bit depth
      EXPECT_EQ(data[9], 0);   // grey
      EXPECT_EQ(data[12], 0);  // no interlace
    } else if (type == "IDAT") {
      idat += data;
    } else {
      EXPECT_EQ(type, "IEND") << "unexpected chunk";
    }
    // A chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC, so the next chunk
    // starts 12 + size bytes on.
    at += 12 + size;
  }
  // Each row of 8-bit grey inflates to one filter byte plus width samples, so a 2500x1500 image
  // needs 2501 x 1500 bytes.
  std::string raw((width + 1) * static_cast<std::size_t>(height), '\0');
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(idat.data()),
                       idat.size()),
            Z_OK);
  // A filter byte of 0 marks a row stored as is.
  for (std::uint32_t y = 0; y < height; ++y) ASSERT_EQ(raw[y * (width + 1)], 0) << "row " << y << " is filtered";
}

TEST(Preprocess, UpscalesAShortPageToTheMinimumAndWritesBesideTheImage) {
  TempDir dir;
  const Path image = dir.path() / "scan.jpg";
  convert({"-size", "1000x600", "xc:white", "-fill", "black", "-draw", "rectangle 100,100 300,200", image.string()});
  const PreprocessResult r = preprocess_image(fs::Env::posix(), image);
  EXPECT_EQ(r.path, image.string() + ".prepped.png");
  EXPECT_EQ(r.recipe, "grayscale_autocontrast_upscale_v1");
  // The short side 600 grows to 1500, a factor of 2.5, so 1000 becomes 2500.
  EXPECT_EQ(r.width, 2500u);
  EXPECT_EQ(r.height, 1500u);
  EXPECT_TRUE(r.upscaled);
  EXPECT_EQ(r.sha256_before, hash::sha256_file_hex(fs::Env::posix(), image));
  EXPECT_EQ(r.sha256_after, hash::sha256_file_hex(fs::Env::posix(), r.path));
  expect_plain_grey_png(r.path);
  EXPECT_EQ(
      mirn::testing::keys_of(r.to_json()),
      (std::vector<std::string>{"path", "recipe", "sha256_before", "sha256_after", "width", "height", "upscaled"}));
  // The same input gives the same bytes.
  EXPECT_EQ(preprocess_image(fs::Env::posix(), image).sha256_after, r.sha256_after);
}

TEST(Preprocess, LargePagesKeepTheirSizeAndAFlatPageStaysAsItIs) {
  TempDir dir;
  const Path large = dir.path() / "large.png";
  // The short side is already 1600, above the minimum of 1500, so the size is kept.
  convert({"-size", "2000x1600", "xc:gray50", "-fill", "white", "-draw", "rectangle 0,0 10,10", large.string()});
  const PreprocessResult r = preprocess_image(fs::Env::posix(), large);
  EXPECT_EQ(r.width, 2000u);
  EXPECT_EQ(r.height, 1600u);
  EXPECT_FALSE(r.upscaled);

  const Path white = dir.path() / "white.png";
  // A page of one level has nothing to stretch and must stay all 255, not be pushed to another
  // level.
  convert({"-size", "1600x1600", "xc:white", white.string()});
  const pixels::Grey out = read_grey(preprocess_image(fs::Env::posix(), white).path);
  for (const std::uint8_t v : out.pixels) ASSERT_EQ(v, 255);
}

// Exact levels from small images of each kind, without the upscale.
TEST(Preprocess, EveryKindOfImageBecomesTheSameGreyLevels) {
  TempDir dir;
  struct Case {
    std::string name;
    std::vector<std::string> make;
    std::vector<std::uint8_t> want;
  };
  // Red (76) and white (255) stretch to 0 and 254: 255 s - 76 s falls just
  // short of 255 in double precision, and the table truncates.
  const std::vector<Case> cases = {
      {"rgb.png", {"-size", "2x1", "xc:red", "-fill", "white", "-draw", "point 1,0"}, {0, 254}},
      {"palette.png", {"-size", "2x1", "xc:red", "-fill", "white", "-draw", "point 1,0", "-type", "Palette"}, {0, 254}},
      // Transparent black is white paper; opaque black stays black.
      {"alpha.png", {"-size", "2x1", "xc:none", "-fill", "black", "-draw", "point 1,0", "PNG32:"}, {255, 0}},
      // 16-bit samples keep their high byte: 0x12, 0x56, 0xAB.
      {"wide.png",
       {"-size", "3x1", "xc:#121212121212", "-fill", "#565656565656", "-draw", "point 1,0", "-fill", "#ABABABABABAB",
        "-draw", "point 2,0", "-depth", "16"},
       {0, 113, 255}},
      // Only the first frame or page counts.
      {"anim.gif",
       {"-size", "2x1", "xc:black", "-fill", "white", "-draw", "point 1,0", "-size", "2x1", "xc:gray"},
       {0, 255}},
      {"pages.tif",
       {"-size", "2x1", "xc:black", "-fill", "white", "-draw", "point 1,0", "-size", "2x1", "xc:gray"},
       {0, 255}},
      {"rle.bmp",
       {"-size", "2x1", "xc:red", "-fill", "white", "-draw", "point 1,0", "-colors", "4", "-compress", "RLE", "BMP3:"},
       {0, 254}},
      {"photo.webp",
       {"-size", "2x1", "xc:black", "-fill", "white", "-draw", "point 1,0", "-define", "webp:lossless=true"},
       {0, 255}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.make;
    Path image = dir.path() / c.name;
    // A target ending in a format prefix such as "PNG32:" gets the path joined to it, so
    // ImageMagick writes that exact kind of file.
    if (args.back().ends_with(":")) {
      args.back() += image.string();
    } else {
      args.push_back(image.string());
    }
    convert(args);
    // A min_short_side of 0 skips the upscale, so the output holds exactly the stretched levels
    // listed in want.
    const PreprocessResult r = preprocess_image(fs::Env::posix(), image, std::nullopt, 0);
    const pixels::Grey grey = read_grey(r.path);
    EXPECT_EQ(grey.pixels, c.want) << c.name;
  }
}

TEST(Preprocess, CmykAndHeifPhotosPrepare) {
  TempDir dir;
  const Path cmyk = dir.path() / "cmyk.jpg";
  convert({"-size", "40x30", "gradient:white-blue", "-colorspace", "CMYK", cmyk.string()});
  const Path heic = dir.path() / "phone.heic";
  convert({"-size", "64x48", "gradient:white-black", heic.string()});
  for (const Path& image : {cmyk, heic}) {
    const PreprocessResult r = preprocess_image(fs::Env::posix(), image);
    // Both inputs are 4:3, so a short side of 1500 gives a width of 2000: 30 grows by 50 and 48 by
    // 31.25.
    EXPECT_EQ(r.height, 1500u) << image;
    EXPECT_EQ(r.width, image == cmyk ? 2000u : 2000u) << image;
    expect_plain_grey_png(r.path);
  }
}

// Images others made: every PNG, JPEG and GIF of ImageMagick's manual
// (Debian's imagemagick-6-doc) becomes a grey PNG of the prepared size, in
// shards that run side by side.
class ManualImages : public ::testing::TestWithParam<int> {};
// Each instance takes every eighth image starting at its own index.
constexpr int kShards = 8;

TEST_P(ManualImages, PrepareToThePreparedSize) {
  const Path root = Path(MIRN_DEBIAN_DOC) / "imagemagick-6-common/html";
  ASSERT_TRUE(std::filesystem::is_directory(root)) << root << " is missing: scripts/install-deps installs it";
  std::vector<Path> images;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    // Links are skipped so that no image is counted twice through another name.
    if (!entry.is_symlink() && entry.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".gif"))
      images.push_back(entry.path());
  }
  std::sort(images.begin(), images.end());
  // The count is pinned so that a change in the installed manual fails here instead of quietly
  // testing fewer images.
  ASSERT_EQ(images.size(), 134u);
  TempDir dir;
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < images.size(); i += kShards) {
    const Path& image = images[i];
    const ImageCheck check = check_image(env(), image);
    // The expected size comes from the same target rule as preparation, with the same minimum
    // short side.
    const pixels::Target want = pixels::target_size(check.width, check.height, MIN_SHORT_SIDE);
    if (want.width * want.height > MAX_OUTPUT_PIXELS) {
      // Thin page backgrounds (1x118 would grow to 1500x177000).
      EXPECT_EQ(check.fault, ImageFault::kTooLarge) << image;
      continue;
    }
    ASSERT_TRUE(check.ok()) << image << ": " << check.reason;
    // Every prepared image overwrites the same out.png in this shard's own temporary folder.
    const PreprocessResult r = preprocess_image(fs::Env::posix(), image, dir.path() / "out.png");
    EXPECT_EQ(r.width, want.width) << image;
    EXPECT_EQ(r.height, want.height) << image;
    if (image.filename() == "wizard.png") {
      EXPECT_EQ(check.width, 1104u);
      EXPECT_EQ(check.height, 1468u);
      EXPECT_EQ(r.width, 1500u);
      // 1104 grows to 1500, and 1468 x 1500 / 1104 is about 1994.6, which the output holds as
      // 1994.
      EXPECT_EQ(r.height, 1994u);
      expect_plain_grey_png(r.path);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, ManualImages, ::testing::Range(0, kShards));

TEST(Preprocess, UnreadableInputsFailBeforeAnythingIsWritten) {
  TempDir dir;
  const auto write = [&](const std::string& name, const std::string& bytes) { return dir.write(name, bytes); };
  const Path good = dir.path() / "good.png";
  convert({"-size", "30x20", "gradient:", good.string()});
  const std::string png = mirn::testing::read_file(good);
  const Path jpg = dir.path() / "good.jpg";
  convert({"-size", "300x200", "gradient:", jpg.string()});
  const std::string jpeg = mirn::testing::read_file(jpg);

  std::string bad_crc = png;
  bad_crc[30] ^= 0x55;  // inside IHDR's data, so its CRC no longer matches
  std::string huge = "\x89PNG\r\n\x1a\n";
  // The IHDR declares the 60000 by 60000 size named in the expected message, with bit depth 8,
  // grey, and default compression, filter and interlace.
  std::string ihdr = std::string("\0\0\xea\x60\0\0\xea\x60", 8) + std::string("\x08\x00\x00\x00\x00", 5);
  huge += png_chunk("IHDR", ihdr);
  const std::string row_data(600, '\0');
  // A zlib header and 580 zero bytes: a truncated stream, so the file stays a few hundred bytes
  // while declaring 3.6 billion pixels, far over MAX_INPUT_PIXELS.
  huge += png_chunk("IDAT", std::string("\x78\x01", 2) + row_data.substr(0, 580));
  huge += png_chunk("IEND", "");

  struct Case {
    Path path;
    std::string want;  // after "unreadable image: <path>: "
  };
  const Case cases[] = {
      {write("notes.jpg", "Dear cousin, the records are in Palermo.\n"), "not an image format that can be read"},
      {write("drawing.jpg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>"),
       "not an image format that can be read"},
      {write("scan.jpg", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"), "not an image format that can be read"},
      {write("empty.png", ""), "not an image format that can be read"},
      {write("cut.jpg", jpeg.substr(0, jpeg.size() / 2)), ""},
      {write("cut.png", png.substr(0, png.size() / 2)), ""},
      {write("crc.png", bad_crc), ""},
      {write("huge.png", huge), "image too large (60000\u00d760000)"},
  };
  for (const Case& c : cases) {
    const std::string message = failure_of([&] { preprocess_image(fs::Env::posix(), c.path); });
    const std::string prefix = "unreadable image: " + c.path.string() + ": ";
    EXPECT_TRUE(message.starts_with(prefix)) << message;
    // An empty want checks only the prefix, since the decoder's own wording for damaged data is
    // not pinned.
    if (!c.want.empty()) {
      EXPECT_EQ(message, prefix + c.want);
    }
    // A failed preparation must leave no copy beside the input.
    EXPECT_FALSE(std::filesystem::exists(c.path.string() + ".prepped.png")) << c.path;
    EXPECT_FALSE(check_image(env(), c.path).ok()) << c.path;
  }
  // The signature, IHDR, IDAT and IEND chunks add up to 639 bytes, so refusing this file rests on
  // the header bound, not on its size on disk.
  EXPECT_LE(std::filesystem::file_size(dir.path() / "huge.png"), 661u);
  EXPECT_EQ(check_image(env(), dir.path() / "huge.png").fault, ImageFault::kTooLarge);
  EXPECT_EQ(check_image(env(), dir.path() / "notes.jpg").fault, ImageFault::kUnknownFormat);
  EXPECT_EQ(check_image(env(), dir.path() / "cut.jpg").fault, ImageFault::kCorrupt);
  EXPECT_TRUE(check_image(env(), good).ok());

  EXPECT_EQ(failure_of([&] { preprocess_image(fs::Env::posix(), dir.path() / "missing.jpg"); }),
            "image not found: " + (dir.path() / "missing.jpg").string());
  // A folder given as the image is reported as not found, like a missing file.
  EXPECT_EQ(failure_of([&] { preprocess_image(fs::Env::posix(), dir.path()); }),
            "image not found: " + dir.path().string());
}

TEST(Preprocess, AStripThatWouldGrowPastTheOutputBoundIsRefused) {
  TempDir dir;
  const Path strip = dir.path() / "strip.png";
  convert({"-size", "1x400", "xc:gray", strip.string()});
  // A 1-pixel short side grows by 1500 to 1500x600000, 900 million pixels, over MAX_OUTPUT_PIXELS
  // of 100 million; the message names the input size.
  EXPECT_EQ(failure_of([&] { preprocess_image(fs::Env::posix(), strip); }),
            "unreadable image: " + strip.string() + ": image too large (1\u00d7400)");
  // With a minimum of 3 the factor is 3, giving 3x1200, which is within the bound.
  const PreprocessResult small = preprocess_image(fs::Env::posix(), strip, std::nullopt, 3);
  EXPECT_EQ(small.width, 3u);
  EXPECT_EQ(small.height, 1200u);
}

TEST(Preprocess, TheDestinationIsReplacedNeverWrittenThrough) {
  TempDir dir;
  const Path image = dir.path() / "scan.png";
  convert({"-size", "20x20", "gradient:", image.string()});
  const Path prepared = dir.path() / "scan.png.prepped.png";
  const Path victim = dir.path() / "victim.txt";
  dir.write("victim.txt", "keep me");
  // A link at the destination pointing to another file checks that writing the copy replaces the
  // link instead of the file it names.
  std::filesystem::create_symlink(victim, prepared);
  preprocess_image(fs::Env::posix(), image, std::nullopt, 0);
  EXPECT_FALSE(std::filesystem::is_symlink(prepared));
  EXPECT_EQ(mirn::testing::read_file(victim), "keep me");

  // out_path: the extension becomes .png, missing folders are made.
  const PreprocessResult other = preprocess_image(fs::Env::posix(), image, dir.path() / "out/deeper/page.TIF", 0);
  EXPECT_EQ(other.path, (dir.path() / "out/deeper/page.png").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(other.path));
  // An out_path already ending in .PNG, in any case, is kept exactly as given.
  EXPECT_EQ(prepared_path(image, Path("x/p.PNG")), Path("x/p.PNG"));

  // A folder at the name is a file-system failure naming the copy.
  const Path blocked_image = dir.path() / "blocked.png";
  std::filesystem::copy_file(image, blocked_image);
  std::filesystem::create_directory(dir.path() / "blocked.png.prepped.png");
  EXPECT_EQ(failure_of([&] { preprocess_image(fs::Env::posix(), blocked_image, std::nullopt, 0); }),
            (dir.path() / "blocked.png.prepped.png").string() + ": Is a directory");
  std::size_t left = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    left += e.path().filename().string().starts_with(".") ? 1 : 0;
  EXPECT_EQ(left, 0u) << "a temporary file was left";
}

// A failure at any step of writing the copy leaves no copy and no
// temporary file, and an earlier copy whole.
TEST(Preprocess, AFailedWriteLeavesTheEarlierCopy) {
  // Each write step is failed in turn, each in a fresh folder.
  for (const auto op : {mirn::testing::FaultEnv::Op::kCreate, mirn::testing::FaultEnv::Op::kWrite,
                        mirn::testing::FaultEnv::Op::kSync, mirn::testing::FaultEnv::Op::kRename}) {
    TempDir dir;
    const Path image = dir.path() / "scan.png";
    convert({"-size", "20x20", "gradient:", image.string()});
    mirn::testing::FaultEnv faults;
    // The first run succeeds and leaves the earlier copy that the failing run must not harm.
    const PreprocessResult first = preprocess_image(faults, image, std::nullopt, 0);
    faults.fail_nth(op, 1);
    EXPECT_THROW(preprocess_image(faults, image, std::nullopt, 0), IoError);
    EXPECT_EQ(hash::sha256_file_hex(fs::Env::posix(), first.path), first.sha256_after);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // Only the input and the first copy may remain.
    EXPECT_EQ(entries, 2u);
  }
}

}  // namespace
}  // namespace mirn::htr
