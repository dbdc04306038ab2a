/*
 * Checks that scan_image_sizes, run through the image module, refuses files whose declared sizes
 * overrun the file, or whose PNG image data inflates past what the header's rows need, and that it
 * reads and inflates only a little of such files before refusing them. The small writers below
 * build little- and big-endian fields, so each case spells out its container header byte by byte.
 * A case whose expected reason is empty must pass with kNone. The last test compares
 * png_image_data_bytes with what zlib really inflates from PNGs written by ImageMagick's convert,
 * and checks that it returns 0 for headers no decoder accepts.
 */
#include "htr/image_scan.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/module.h"
#include "common/testing/harness.h"
#include "htr/image_testing.h"

namespace mirn::htr {
namespace {

using Path = std::filesystem::path;
using htr::testing::convert;
using htr::testing::grey_png_start;
using htr::testing::png_chunk;
using mirn::testing::TempDir;

// The lookup runs once, in a static initialiser. When the module or its entry is missing, the
// static stays null and every later call throws again without trying the lookup a second time.
const MirnImageApi& scan_api() {
  static const MirnImageApi* api = [] {
    auto entry = reinterpret_cast<MirnImageEntry>(module::symbol(MIRN_IMAGE_MODULE_FILE, MIRN_IMAGE_ENTRY, nullptr));
    return entry ? entry() : nullptr;
  }();
  if (!api) throw std::runtime_error("no image module");
  return *api;
}

// Every scan here goes through the real POSIX filesystem.
ImageScan scan_of(const Path& path) { return scan_image_sizes(fs::Env::posix(), scan_api(), path); }

// Keeps only the low 16 bits, low byte first: 0x1234 gives the bytes 0x34, 0x12. put_le32 joins
// two such halves, low half first, so 22 gives 0x16, 0, 0, 0.
std::string put_le16(std::uint32_t v) { return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)}; }
std::string put_le32(std::uint32_t v) { return put_le16(v & 0xffff) + put_le16(v >> 16); }
std::string put_be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 8) & 0xff),
          static_cast<char>(v & 0xff)};
}

// The two files of the report: refused, having read and inflated only a
// small part of what they declare.
TEST(ImageScan, ALyingChunkAndImageDataPastTheLastRowCostLittle) {
  TempDir dir;
  const Path endless = dir.write("endless.png", htr::testing::png_with_endless_chunk());
  ASSERT_EQ(std::filesystem::file_size(endless), 133u);
  // The chunk declares 0x7fffffff bytes, but the scan reads no more than the 133 the file holds.
  const ImageScan first = scan_of(endless);
  EXPECT_EQ(first.fault, ImageFault::kCorrupt);
  EXPECT_EQ(first.reason, "the PNG chunk 'tEXt' runs past the end of the file");
  EXPECT_EQ(first.bytes_read, 133u);

  const Path bomb = dir.write("bomb.png", htr::testing::png_inflating_past_its_rows());
  ASSERT_GT(std::filesystem::file_size(bomb), 8'000'000u);
  const ImageScan second = scan_of(bomb);
  EXPECT_EQ(second.fault, ImageFault::kCorrupt);
  EXPECT_EQ(second.reason, "the image data inflates past what 1000\u00d71000 pixels need");
  // An 8-bit grey PNG of 1000 × 1000 that is not interlaced has 1000 rows, each one filter byte
  // plus 1000 samples: 1000 × 1001 = 1,001,000.
  const std::uint64_t rows = png_image_data_bytes(1000, 1000, 8, 0, 0);
  EXPECT_EQ(rows, 1'001'000u);
  // The scan has to inflate past the last row to see the overrun. It must stop within 64 KiB of
  // it, having read at most 1 MiB of a file of more than 8 MB.
  EXPECT_GT(second.bytes_inflated, rows);
  EXPECT_LE(second.bytes_inflated, rows + (1 << 16));
  EXPECT_LE(second.bytes_read, 1u << 20);

  // The checks that come before recognition and the pipeline say the same.
  EXPECT_EQ(check_image(fs::Env::posix(), endless).reason, first.reason);
  EXPECT_EQ(check_image(fs::Env::posix(), bomb, 0).reason, second.reason);
}

TEST(ImageScan, DeclaredSizesMustFitTheFileInEveryFormat) {
  const std::string png = grey_png_start(4, 3);
  const std::string idat = png_chunk("IDAT", std::string("\x78\x01", 2));
  // The RIFF size of 22 is the 4 bytes of "WEBP", plus the 8-byte chunk header, plus 10 data
  // bytes, so this container fills exactly what follows its size field.
  const std::string riff_webp = "RIFF" + put_le32(4 + 8 + 10) + "WEBP" + "VP8L" + put_le32(10) + std::string(10, '\0');
  // A 16-byte box: a 4-byte size, a 4-byte type, the brand, and 4 zero bytes.
  const std::string ftyp = put_be32(16) + "ftypheic" + put_be32(0);
  const std::string gif = std::string("GIF89a") + put_le16(2) + put_le16(1) + "\x80" + std::string(2, '\0');
  const std::string image_block =
      std::string(",") + put_le16(0) + put_le16(0) + put_le16(2) + put_le16(1) + std::string(1, '\0');
  // A bitmap of 101 x 100 pixels: rows of 303 bytes padded to 304.
  const auto bmp_of = [](std::uint32_t offset, int bits, std::uint32_t compression) {
    // A 14-byte file header and a 40-byte info header come to 54 bytes, the offset bmp uses. The
    // file-size field is left 0. At 24 bits, 101 pixels take 303 bytes per row.
    return "BM" + put_le32(0) + put_le32(0) + put_le32(offset) + put_le32(40) + put_le32(101) + put_le32(100) +
           put_le16(1) + put_le16(bits) + put_le32(compression) + std::string(20, '\0');
  };
  const std::string bmp = bmp_of(54, 24, 0);
  struct Case {
    const char* name;
    std::string bytes;
    std::string reason;  // "" when the scan lets the file pass to the decoder
  };
  // after-iend.png and trailing.webp pass, so bytes after IEND or after the RIFF container are not
  // checked. large-box.heic gives a size of 1, so a 64-bit size of 2^32 follows, past the end.
  // tiny-box.heic declares 4 bytes, less than its 8-byte header. to-the-end.heic uses size 0, a
  // box that runs to the end of the file. unpadded.bmp (304 × 99 + 303 bytes) shows the last row
  // may lack its padding. rle.bmp, with compression field 1 and no pixel data, still passes.
  const Case cases[] = {
      {"idat.png", png + put_be32(1000) + "IDAT" + std::string(10, '\0'),
       "the PNG chunk 'IDAT' runs past the end of the file"},
      {"cut-header.png", png + std::string("\0\0\0", 3), "a PNG chunk runs past the end of the file"},
      {"no-ihdr.png", "\x89PNG\r\n\x1a\n" + idat, "the PNG does not begin with IHDR"},
      {"bad-colour.png",
       "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", put_be32(4) + put_be32(3) + std::string("\x08\x05\x00\x00\x00", 5)),
       "the PNG header is invalid"},
      {"after-iend.png", png + idat + png_chunk("IEND", "") + put_be32(0x7fffffff) + "junk", ""},
      {"long.webp", "RIFF" + put_le32(0x7ffffff0) + "WEBP" + "VP8L" + put_le32(10),
       "the RIFF container runs past the end of the file"},
      {"chunk.webp", "RIFF" + put_le32(4 + 8 + 10) + "WEBP" + "VP8L" + put_le32(0x7fffffe0) + std::string(10, '\0'),
       "the WebP chunk 'VP8L' runs past the end of the file"},
      {"trailing.webp", riff_webp + "trailing bytes", ""},
      {"box.heic", ftyp + put_be32(0x7fffffff) + "meta" + std::string(20, '\0'),
       "the box 'meta' runs past the end of the file"},
      {"large-box.heic", ftyp + put_be32(1) + "mdat" + put_be32(1) + put_be32(0),
       "the box 'mdat' runs past the end of the file"},
      {"tiny-box.heic", ftyp + put_be32(4) + "free", "the box 'free' is smaller than its header"},
      {"to-the-end.heic", ftyp + put_be32(0) + "mdat" + std::string(20, '\0'), ""},
      {"table.gif", gif, "the GIF colour table runs past the end of the file"},
      {"data.gif", gif + std::string(6, '\0') + image_block + std::string("\x02\xff\x00", 3),
       "a GIF image runs past the end of the file"},
      {"no-trailer.gif", gif + std::string(6, '\0') + image_block + std::string("\x02\x02\x4c\x01\x00", 5), ""},
      {"app.jpg", std::string("\xff\xd8\xff\xe1\x7f\xff") + "Exif",
       "a JPEG marker segment runs past the end of the file"},
      {"short.jpg", std::string("\xff\xd8\xff\xe0\x00\x01", 6),
       "a JPEG marker segment is shorter than its length field"},
      {"rows.bmp", bmp + std::string(100, '\0'), "the pixel data runs past the end of the file"},
      {"offset.bmp", bmp_of(0x7fffffff, 24, 0), "the pixel data runs past the end of the file"},
      {"unpadded.bmp", bmp + std::string(304 * 99 + 303, '\0'), ""},
      {"rle.bmp", bmp_of(54, 8, 1), ""},
  };
  TempDir dir;
  // Each case is written under its own name in one directory. The fault is kNone exactly when the
  // expected reason is empty.
  for (const Case& c : cases) {
    const ImageScan scan = scan_of(dir.write(c.name, c.bytes));
    EXPECT_EQ(scan.reason, c.reason) << c.name;
    EXPECT_EQ(scan.fault, c.reason.empty() ? ImageFault::kNone : ImageFault::kCorrupt) << c.name;
  }
}

// The bound is exactly what the decoder inflates: every row of every pass
// with its filter byte, for each depth and kind of pixel.
TEST(ImageScan, TheImageDataBoundIsWhatEachKindOfPngInflatesTo) {
  TempDir dir;
  // The cases vary bit depth, colour type and interlacing. The last argument of each is an output
  // prefix that the loop completes with the file's path.
  const std::vector<std::vector<std::string>> images = {
      {"-size", "13x7", "xc:gray40", "PNG8:"},
      {"-size", "13x7", "xc:red", "-interlace", "PNG", "PNG24:"},
      {"-size", "9x5", "xc:red", "-depth", "16", "-interlace", "PNG", "PNG48:"},
      {"-size", "3x2", "xc:none", "-interlace", "PNG", "PNG32:"},
      {"-size", "1x1", "xc:gray", "-interlace", "PNG", "-depth", "16", "-colorspace", "Gray", "PNG:"},
      {"-size", "17x3", "pattern:checkerboard", "-type", "Bilevel", "-interlace", "PNG", "PNG:"},
      {"-size", "6x11", "xc:gray", "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "-colorspace", "Gray",
       "PNG:"},
  };
  int n = 0;
  for (std::vector<std::string> args : images) {
    const Path file = dir.path() / ("p" + std::to_string(n++) + ".png");
    // For example, "PNG8:" becomes "PNG8:<dir>/p0.png".
    args.back() += file.string();
    convert(args);
    const std::string png = mirn::testing::read_file(file);
    std::string ihdr;
    std::string data;
    // Walks the chunks after the 8-byte signature. Each chunk is a 4-byte big-endian length, a
    // 4-byte type, its data and a 4-byte CRC, hence the step of 12 + size. The data of all IDAT
    // chunks is joined into one zlib stream.
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::uint32_t size = (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
                                 (static_cast<unsigned char>(png[at + 1]) << 16) |
                                 (static_cast<unsigned char>(png[at + 2]) << 8) |
                                 static_cast<unsigned char>(png[at + 3]);
      const std::string type = png.substr(at + 4, 4);
      if (type == "IHDR") ihdr = png.substr(at + 8, size);
      if (type == "IDAT") data += png.substr(at + 8, size);
      at += 12 + size;
    }
    ASSERT_EQ(ihdr.size(), 13u) << file;
    // uncompress fails unless the whole output fits. Images this small inflate to far less than 1
    // MiB, and raw_size comes back as the real inflated length.
    std::string raw(1 << 20, '\0');
    uLongf raw_size = raw.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(data.data()),
                         data.size()),
              Z_OK);
    const auto u32 = [&](std::size_t at) {
      return (static_cast<std::uint32_t>(static_cast<unsigned char>(ihdr[at])) << 24) |
             (static_cast<unsigned char>(ihdr[at + 1]) << 16) | (static_cast<unsigned char>(ihdr[at + 2]) << 8) |
             static_cast<unsigned char>(ihdr[at + 3]);
    };
    // IHDR holds the width at offset 0, the height at 4, the bit depth at 8, the colour type at 9
    // and the interlace method at 12.
    EXPECT_EQ(png_image_data_bytes(u32(0), u32(4), ihdr[8], ihdr[9], ihdr[12]), raw_size)
        << file << " depth " << int(ihdr[8]) << " colour " << int(ihdr[9]) << " interlace " << int(ihdr[12]);
    EXPECT_TRUE(scan_of(file).ok()) << file;
  }
  // Headers no decoder takes.
  EXPECT_EQ(png_image_data_bytes(0, 5, 8, 0, 0), 0u);
  // Bit depth 16 with colour type 3 (palette).
  EXPECT_EQ(png_image_data_bytes(5, 5, 16, 3, 0), 0u);
  // Bit depth 4 with colour type 2 (truecolour).
  EXPECT_EQ(png_image_data_bytes(5, 5, 4, 2, 0), 0u);
  // Interlace method 2.
  EXPECT_EQ(png_image_data_bytes(5, 5, 8, 0, 2), 0u);
  // A width over the PNG limit of 2^31 − 1.
  EXPECT_EQ(png_image_data_bytes(0x80000000u, 1, 8, 0, 0), 0u);
}

}  // namespace
}  // namespace mirn::htr
