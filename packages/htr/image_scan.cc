#include "htr/image_scan.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "common/errors.h"
#include "common/literal.h"
#include "htr/image_format.h"

namespace mirn::htr {
namespace {

using Path = std::filesystem::path;

constexpr std::size_t kScanBuffer = 1 << 16;

std::uint32_t be16_at(std::string_view s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 8) | static_cast<unsigned char>(s[at + 1]);
}
std::uint32_t be32_at(std::string_view s, std::size_t at) { return (be16_at(s, at) << 16) | be16_at(s, at + 2); }
std::uint32_t le16_at(std::string_view s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8) | static_cast<unsigned char>(s[at]);
}
std::uint32_t le32_at(std::string_view s, std::size_t at) { return (le16_at(s, at + 2) << 16) | le16_at(s, at); }
std::uint64_t be64_at(std::string_view s, std::size_t at) {
  return (static_cast<std::uint64_t>(be32_at(s, at)) << 32) | be32_at(s, at + 4);
}

// The file read front to back; left() counts from the size it had when opened.
class ScanSource {
 public:
  ScanSource(fs::ReadableFile& file, std::uint64_t size) : file_(file), size_(size), buffer_(kScanBuffer) {}

  std::uint64_t size() const { return size_; }
  std::uint64_t left() const { return size_ - std::min(size_, pos_); }
  std::uint64_t bytes_read() const { return read_; }

  // Up to n of the first bytes, before anything is taken.
  std::string_view head(std::size_t n) {
    if (at_ == end_) fill();
    return std::string_view(buffer_.data() + at_, std::min(n, end_ - at_));
  }

  // The next n bytes; false when the file ends first.
  bool take(std::size_t n, std::string& out) {
    out.clear();
    pass(n, [&](std::string_view piece) {
      out.append(piece);
      return true;
    });
    return out.size() == n;
  }
  // The next byte, or -1 at the end.
  int next() {
    if (at_ == end_ && !fill()) return -1;
    ++pos_;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  // Hands the next n bytes to sink in pieces; false when the file ends
  // first. A sink that returns false stops the reading of them.
  template <typename Sink>
  bool pass(std::uint64_t n, Sink&& sink) {
    while (n > 0) {
      if (at_ == end_ && !fill()) return false;
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, end_ - at_));
      const bool go_on = sink(std::string_view(buffer_.data() + at_, piece));
      at_ += piece;
      pos_ += piece;
      n -= piece;
      if (!go_on) return true;
    }
    return true;
  }
  bool skip(std::uint64_t n) {
    return pass(n, [](std::string_view) { return true; });
  }

 private:
  bool fill() {
    at_ = 0;
    end_ = file_.read(buffer_.data(), buffer_.size());
    read_ += end_;
    return end_ > 0;
  }

  fs::ReadableFile& file_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
  std::uint64_t read_ = 0;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
};

// "the <kind> '<type>'" for a type of printable characters, else "a <kind>".
std::string named(const std::string& kind, const std::string& type) {
  const bool printable = std::all_of(type.begin(), type.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  return printable ? "the " + kind + " " + literal(type) : "a " + kind;
}

ImageScan past_end(const std::string& what) { return {ImageFault::kCorrupt, what + " runs past the end of the file"}; }
ImageScan damaged(const std::string& why) { return {ImageFault::kCorrupt, why}; }

// Counts a zlib stream's output through the module, up to a bound.
class InflateBound {
 public:
  InflateBound(const MirnImageApi& api, std::uint64_t limit) : api_(api), limit_(limit), state_(api.inflate_start()) {}
  ~InflateBound() { api_.inflate_free(state_); }
  InflateBound(const InflateBound&) = delete;
  InflateBound& operator=(const InflateBound&) = delete;

  // False once the output has passed the bound. A damaged stream, or what
  // follows its end, is not counted: the decoder stops there too.
  bool feed(std::string_view piece) {
    if (!state_ || ended_ || damaged_) return true;
    int ended = 0;
    const int status = api_.inflate_count(state_, reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size(),
                                          limit_, &produced_, &ended);
    ended_ = ended != 0;
    damaged_ = status != MIRN_IMAGE_OK;
    return produced_ <= limit_;
  }
  std::uint64_t produced() const { return produced_; }

 private:
  const MirnImageApi& api_;
  std::uint64_t limit_;
  MirnInflate* state_;
  std::uint64_t produced_ = 0;
  bool ended_ = false;
  bool damaged_ = false;
};

bool over_pixel_bound(std::uint64_t width, std::uint64_t height) { return width * height > MAX_INPUT_PIXELS; }

// Signature, then chunks of length, type, data and CRC up to IEND. Bytes
// after IEND are never read by a decoder.
ImageScan scan_png(ScanSource& in, const MirnImageApi& api, std::uint64_t& inflated) {
  std::string bytes;
  in.skip(8);
  std::unique_ptr<InflateBound> image_data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  while (in.left() > 0) {
    if (in.left() < 12 || !in.take(8, bytes)) return past_end("a PNG chunk");
    const std::uint64_t length = be32_at(bytes, 0);
    const std::string type = bytes.substr(4, 4);
    if (length + 4 > in.left()) return past_end(named("PNG chunk", type));
    if (!image_data) {
      if (type != "IHDR" || length != 13 || !in.take(13, bytes)) return damaged("the PNG does not begin with IHDR");
      width = be32_at(bytes, 0);
      height = be32_at(bytes, 4);
      if (over_pixel_bound(width, height)) return {ImageFault::kTooLarge, too_large_reason(width, height)};
      const std::uint64_t need =
          png_image_data_bytes(width, height, static_cast<unsigned char>(bytes[8]),
                               static_cast<unsigned char>(bytes[9]), static_cast<unsigned char>(bytes[12]));
      if (need == 0) return damaged("the PNG header is invalid");
      image_data = std::make_unique<InflateBound>(api, need);
    } else if (type == "IDAT") {
      bool within = true;
      in.pass(length, [&](std::string_view piece) { return within = image_data->feed(piece); });
      inflated = image_data->produced();
      if (!within) {
        return damaged("the image data inflates past what " + std::to_string(width) + "\u00d7" +
                       std::to_string(height) + " pixels need");
      }
    } else {
      in.skip(length);
    }
    in.skip(4);
    if (type == "IEND") break;
  }
  return {};
}

// "RIFF", its size, "WEBP", then chunks of type, size and data padded to
// an even length, inside the container.
ImageScan scan_webp(ScanSource& in) {
  std::string bytes;
  if (!in.take(12, bytes)) return past_end("the RIFF header");
  std::uint64_t inside = le32_at(bytes, 4);
  if (inside < 4 || inside - 4 > in.left()) return past_end("the RIFF container");
  inside -= 4;
  while (inside >= 8) {
    if (!in.take(8, bytes)) return past_end("the RIFF container");
    inside -= 8;
    const std::uint64_t size = le32_at(bytes, 4);
    if (size > inside) return past_end(named("WebP chunk", bytes.substr(0, 4)));
    const std::uint64_t padded = std::min(inside, size + (size & 1));
    in.skip(padded);
    inside -= padded;
  }
  return {};
}

// Boxes of size and type (a size of 1: a 64-bit size follows; 0: to the end).
ImageScan scan_heif(ScanSource& in) {
  std::string bytes;
  while (in.left() >= 8) {
    if (!in.take(8, bytes)) return past_end("a box");
    std::uint64_t size = be32_at(bytes, 0);
    const std::string type = bytes.substr(4, 4);
    std::uint64_t header = 8;
    if (size == 0) break;
    if (size == 1) {
      if (!in.take(8, bytes)) return past_end(named("box", type));
      size = be64_at(bytes, 0);
      header = 16;
    }
    if (size < header) return damaged(named("box", type) + " is smaller than its header");
    if (size - header > in.left()) return past_end(named("box", type));
    in.skip(size - header);
  }
  return {};
}

// Header, screen descriptor and colour table, then extensions and images
// whose data lie in sub-blocks of a length byte each, up to the trailer.
ImageScan scan_gif(ScanSource& in) {
  std::string bytes;
  const auto table = [&](int flags) { return (flags & 0x80) ? std::uint64_t{3} << ((flags & 7) + 1) : 0; };
  const auto sub_blocks = [&]() {
    for (int size = in.next(); size != 0; size = in.next()) {
      if (size < 0 || !in.skip(static_cast<std::uint64_t>(size))) return false;
    }
    return true;
  };
  if (!in.take(13, bytes)) return past_end("the GIF header");
  if (!in.skip(table(static_cast<unsigned char>(bytes[10])))) return past_end("the GIF colour table");
  for (;;) {
    const int block = in.next();
    if (block == 0x21) {
      if (in.next() < 0 || !sub_blocks()) return past_end("a GIF extension");
    } else if (block == 0x2C) {
      if (!in.take(9, bytes) || !in.skip(table(static_cast<unsigned char>(bytes[8]))) || in.next() < 0 ||
          !sub_blocks()) {
        return past_end("a GIF image");
      }
    } else {
      // The trailer, the end of the file or bytes that the decoder judges.
      return {};
    }
  }
}

// Marker segments of a length each, from the start of image to the first
// scan; what follows is coded data without sizes.
ImageScan scan_jpeg(ScanSource& in) {
  std::string bytes;
  in.skip(2);
  for (;;) {
    int marker = in.next();
    if (marker != 0xFF) return {};  // the decoder judges stray bytes
    while (marker == 0xFF) marker = in.next();
    if (marker < 0 || marker == 0xD9) return {};
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (!in.take(2, bytes)) return past_end("a JPEG marker segment");
    const std::uint64_t length = be16_at(bytes, 0);
    if (length < 2) return damaged("a JPEG marker segment is shorter than its length field");
    if (length - 2 > in.left()) return past_end("a JPEG marker segment");
    in.skip(length - 2);
    if (marker == 0xDA) return {};
  }
}

// File header, bitmap header and, for uncompressed rows, the pixel array
// at its offset (the last row may lack its padding).
ImageScan scan_bmp(ScanSource& in) {
  std::string bytes;
  if (!in.take(18, bytes)) return past_end("the bitmap file header");
  const std::uint64_t offset = le32_at(bytes, 10);
  const std::uint64_t info_size = le32_at(bytes, 14);
  if (info_size < 12) return damaged("the bitmap header is too short");
  if (info_size - 4 > in.left()) return past_end("the bitmap header");
  if (!in.take(info_size == 12 ? 8 : 16, bytes)) return past_end("the bitmap header");
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint64_t bits = 0;
  std::uint64_t compression = 0;
  if (info_size == 12) {
    width = le16_at(bytes, 0);
    height = le16_at(bytes, 2);
    bits = le16_at(bytes, 6);
  } else {
    width = static_cast<std::int32_t>(le32_at(bytes, 0));
    height = static_cast<std::int32_t>(le32_at(bytes, 4));
    bits = le16_at(bytes, 10);
    compression = le32_at(bytes, 12);
  }
  const std::uint64_t file_size = in.size();
  if (offset > file_size) return past_end("the pixel data");
  const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
  // Uncompressed and bit-field rows have a fixed length.
  const bool plain = compression == 0 || compression == 3 || compression == 6;
  if (!plain || width <= 0 || rows == 0 || bits == 0 || bits > 64) return {};
  if (over_pixel_bound(static_cast<std::uint64_t>(width), rows))
    return {ImageFault::kTooLarge, too_large_reason(static_cast<std::uint64_t>(width), rows)};
  const std::uint64_t row_bits = static_cast<std::uint64_t>(width) * bits;
  const std::uint64_t stride = (row_bits + 31) / 32 * 4;
  const std::uint64_t need = stride * (rows - 1) + (row_bits + 7) / 8;
  if (need > file_size - offset) return past_end("the pixel data");
  return {};
}

}  // namespace

std::string too_large_reason(std::uint64_t width, std::uint64_t height) {
  return "image too large (" + std::to_string(width) + "\u00d7" + std::to_string(height) + ")";
}

std::uint64_t png_image_data_bytes(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type,
                                   int interlace) {
  constexpr std::uint32_t kMaxSide = 0x7fffffff;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || interlace > 1) return 0;
  int channels = 0;
  bool depth_ok = false;
  switch (colour_type) {
    case 0:
      channels = 1;
      depth_ok = bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8 || bit_depth == 16;
      break;
    case 3:
      channels = 1;
      depth_ok = bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8;
      break;
    case 2:
    case 4:
    case 6:
      channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : 4;
      depth_ok = bit_depth == 8 || bit_depth == 16;
      break;
    default:
      break;
  }
  if (!depth_ok) return 0;
  const unsigned __int128 bits = static_cast<unsigned>(channels * bit_depth);
  const auto rows_of = [&](std::uint64_t w, std::uint64_t h) -> unsigned __int128 {
    if (w == 0 || h == 0) return 0;
    return static_cast<unsigned __int128>(h) * (1 + (w * bits + 7) / 8);
  };
  unsigned __int128 total = 0;
  if (interlace == 0) {
    total = rows_of(width, height);
  } else {
    // Adam7: the start and step of each pass across and down.
    constexpr int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : kPasses) {
      const auto count = [](std::uint64_t side, int start, int step) -> std::uint64_t {
        return side > static_cast<std::uint64_t>(start) ? (side - start + step - 1) / step : 0;
      };
      total += rows_of(count(width, p[0], p[2]), count(height, p[1], p[3]));
    }
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return total > kMax ? kMax : static_cast<std::uint64_t>(total);
}

ImageScan scan_image_sizes(fs::Env& env, const MirnImageApi& api, const Path& path) {
  std::unique_ptr<fs::ReadableFile> file;
  std::uint64_t size = 0;
  try {
    file = env.open_read(path);
    size = file->stat().size;
  } catch (const IoError&) {
    return {};  // the decoder says why it cannot be read
  }
  ScanSource in(*file, size);
  ImageScan scan;
  std::uint64_t inflated = 0;
  try {
    switch (sniff_image_format(in.head(kImageSniffBytes))) {
      case ImageFormat::kPng:
        scan = scan_png(in, api, inflated);
        break;
      case ImageFormat::kWebp:
        scan = scan_webp(in);
        break;
      case ImageFormat::kHeif:
        scan = scan_heif(in);
        break;
      case ImageFormat::kGif:
        scan = scan_gif(in);
        break;
      case ImageFormat::kJpeg:
        scan = scan_jpeg(in);
        break;
      case ImageFormat::kBmp:
        scan = scan_bmp(in);
        break;
      // Strips and tiles lie at offsets anywhere in the file; the TIFF
      // library checks each one against the file and inflates it into its
      // declared size only.
      case ImageFormat::kTiff:
      case ImageFormat::kUnknown:
        break;
    }
  } catch (const IoError&) {
    scan = {};  // a read that fails midway: the decoder reports it
  }
  scan.bytes_read = in.bytes_read();
  scan.bytes_inflated = inflated;
  return scan;
}

}  // namespace mirn::htr
