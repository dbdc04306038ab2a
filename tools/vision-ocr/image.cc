#include "image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "errors.h"

namespace mirn::vision_ocr {

void PixFree::operator()(Pix* pix) const { pixDestroy(&pix); }

namespace {

// Leptonica's format sniffing reads a fixed number of leading bytes
// whatever the buffer's size; zeros after the data keep it inside.
constexpr std::size_t kSniffPadding = 64;
// No file of an accepted format is shorter.
constexpr std::size_t kMinImageBytes = 12;

struct FileBytes {
  std::vector<l_uint8> buffer;  // the data, then kSniffPadding zeros
  std::size_t size = 0;
  const l_uint8* data() const { return buffer.data(); }
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens once and reads through that descriptor, so what was checked is what
// is read; non-blocking, so a FIFO cannot hang the open.
FileBytes read_regular_file(const std::string& path) {
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw load_failed("not readable: " + path);
  }
  if (st.st_size > kMaxFileBytes) {
    throw load_failed("image too large (" + std::to_string(st.st_size) + " bytes): " + path);
  }
  FileBytes file;
  const auto expected = static_cast<std::size_t>(st.st_size);
  file.buffer.assign(expected + kSniffPadding, 0);
  while (file.size < expected) {
    const ssize_t n = ::read(fd.get(), file.buffer.data() + file.size, expected - file.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw load_failed("not readable: " + path);
    if (n == 0) break;  // shrank while being read
    file.size += static_cast<std::size_t>(n);
  }
  return file;
}

bool accepted(l_int32 format) {
  switch (format) {
    case IFF_PNG:
    case IFF_JFIF_JPEG:
    case IFF_GIF:
    case IFF_WEBP:
    case IFF_BMP:
      return true;
    default:
      return L_FORMAT_IS_TIFF(format);
  }
}

struct Size {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

unsigned u16le(const l_uint8* p) { return p[0] | (p[1] << 8u); }
std::int32_t i32le(const l_uint8* p) {
  return static_cast<std::int32_t>(p[0] | (p[1] << 8u) | (p[2] << 16u) | (static_cast<std::uint32_t>(p[3]) << 24u));
}

// Leptonica learns a GIF's size by decoding it whole; the logical screen and
// the first frame's descriptor tell it first.
std::optional<Size> gif_size(const FileBytes& file) {
  const l_uint8* b = file.data();
  if (file.size < 13) return std::nullopt;
  Size size{u16le(b + 6), u16le(b + 8)};
  std::size_t pos = 13;
  if (b[10] & 0x80) pos += 3u << ((b[10] & 7) + 1);
  while (pos < file.size) {
    if (b[pos] == 0x2C) {  // image descriptor
      if (pos + 9 > file.size) return std::nullopt;
      size.width = std::max<std::int64_t>(size.width, u16le(b + pos + 5));
      size.height = std::max<std::int64_t>(size.height, u16le(b + pos + 7));
      return size;
    }
    if (b[pos] != 0x21 || pos + 2 > file.size) return std::nullopt;  // only extensions come first
    pos += 2;
    while (pos < file.size) {
      const std::size_t block = b[pos];
      pos += 1 + block;
      if (block == 0) break;
    }
  }
  return std::nullopt;
}

// Leptonica decodes a BMP whole to read its header, too.
std::optional<Size> bmp_size(const FileBytes& file) {
  const l_uint8* b = file.data();
  if (file.size < 26) return std::nullopt;
  const std::int32_t header = i32le(b + 14);
  if (header == 12) return Size{u16le(b + 18), u16le(b + 20)};
  if (header < 40) return std::nullopt;
  const std::int64_t height = i32le(b + 22);  // negative: rows top-down
  return Size{i32le(b + 18), height < 0 ? -height : height};
}

std::optional<Size> header_size(const FileBytes& file, l_int32 format) {
  if (format == IFF_GIF) return gif_size(file);
  if (format == IFF_BMP) return bmp_size(file);
  l_int32 found = 0, width = 0, height = 0;
  if (pixReadHeaderMem(file.data(), file.size, &found, &width, &height, nullptr, nullptr, nullptr) != 0) {
    return std::nullopt;
  }
  return Size{width, height};
}

void check_size(const Size& size, const std::string& path) {
  if (size.width < 1 || size.height < 1) throw load_failed("empty image dimensions");
  if (size.width > kMaxSide || size.height > kMaxSide || size.width * size.height > kMaxPixels) {
    throw load_failed("image too large (" + std::to_string(size.width) + "x" + std::to_string(size.height) +
                      "): " + path);
  }
}

}  // namespace

Image load_image(const std::string& path) {
  const FileBytes file = read_regular_file(path);
  l_int32 format = IFF_UNKNOWN;
  if (file.size < kMinImageBytes || findFileFormatBuffer(file.data(), &format) != 0 || !accepted(format)) {
    throw load_failed("unsupported image format: " + path);
  }
  const std::optional<Size> declared = header_size(file, format);
  if (!declared) throw load_failed("no image at index 0: " + path);
  check_size(*declared, path);

  // The first page of a TIFF, the first frame of a GIF.
  Image image(pixReadMem(file.data(), file.size));
  if (!image) throw load_failed("no image at index 0: " + path);
  check_size({pixGetWidth(image.get()), pixGetHeight(image.get())}, path);

  if (pixGetSpp(image.get()) == 4) {
    Image opaque(pixAlphaBlendUniform(image.get(), 0xffffff00));
    if (!opaque) throw load_failed("out of memory");
    return opaque;
  }
  return image;
}

}  // namespace mirn::vision_ocr
