// The engine's image module: decoding through libvips, PNG writing through
// libpng. The engine's own code does every pixel computation.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <vips/vips.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "htr/image_format.h"
#include "htr/image_module.h"

namespace {

using mirn::htr::ImageFormat;

// Truncates to size - 1 bytes and always ends with a NUL; a zero-size buffer is left untouched.
// Size 4 with "corrupt" gives "cor".
void set_error(char* error, std::size_t size, std::string_view text) {
  if (size == 0) return;
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

// The first line of what libvips reported, without its "loader: " noise kept
// out: the engine shows it after the file's path.
std::string vips_failure(std::string_view fallback) {
  // libvips keeps one shared error buffer; clearing it here keeps a later failure from repeating
  // this text.
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // Trailing newlines are trimmed first, so a message that ends in a newline keeps its text; then
  // it is cut at the first remaining newline.
  if (const auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text.empty() ? std::string(fallback) : text;
}

// Records the message and returns the status in one expression, for use as a return value.
int fail(char* error, std::size_t size, int status, std::string_view text) {
  set_error(error, size, text);
  return status;
}

// libvips's warnings would reach standard error; the loaders' fail_on option
// turns the ones that matter into failures.
void swallow_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The static lambda runs once per process; a failed start is cached too and is not retried.
bool start() {
  static const bool started = [] {
    if (VIPS_INIT("mirn")) return false;
    g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE), swallow_log,
                      nullptr);
    // One worker thread and no operation cache, so each load is decoded afresh.
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    // Only the loaders that the engine calls by name may run.
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const char* allowed :
         {"VipsForeignLoadJpegFile", "VipsForeignLoadPngFile", "VipsForeignLoadNsgifFile", "VipsForeignLoadTiffFile",
          "VipsForeignLoadWebpFile", "VipsForeignLoadHeifFile", "VipsForeignLoadMagickFile"}) {
      vips_operation_block_set(allowed, FALSE);
    }
    return true;
  }();
  return started;
}

// Loaders are called directly: libvips's own detection would read a text
// file as a matrix image.
VipsImage* load(ImageFormat format, const char* path) {
  VipsImage* out = nullptr;
  // Sequential access matches decode_image's top-to-bottom strips, and fail_on error makes decode
  // errors fail the load instead of yielding a partial image.
  const VipsAccess seq = VIPS_ACCESS_SEQUENTIAL;
  const VipsFailOn fail_on = VIPS_FAIL_ON_ERROR;
  int rc = -1;
  switch (format) {
    case ImageFormat::kJpeg:
      // Orientation tags are ignored, so pixels come out as stored.
      rc = vips_jpegload(path, &out, "access", seq, "fail_on", fail_on, "autorotate", FALSE, nullptr);
      break;
    case ImageFormat::kPng:
      rc = vips_pngload(path, &out, "access", seq, "fail_on", fail_on, "unlimited", FALSE, nullptr);
      break;
    case ImageFormat::kGif:
      // Multi-page formats load only their first page or frame.
      rc = vips_gifload(path, &out, "access", seq, "fail_on", fail_on, "page", 0, "n", 1, nullptr);
      break;
    case ImageFormat::kTiff:
      rc =
          vips_tiffload(path, &out, "access", seq, "fail_on", fail_on, "page", 0, "n", 1, "autorotate", FALSE, nullptr);
      break;
    case ImageFormat::kWebp:
      rc = vips_webpload(path, &out, "access", seq, "fail_on", fail_on, "page", 0, "n", 1, nullptr);
      break;
    case ImageFormat::kHeif:
      rc = vips_heifload(path, &out, "access", seq, "fail_on", fail_on, "page", 0, "n", 1, "autorotate", FALSE,
                         "thumbnail", FALSE, "unlimited", FALSE, nullptr);
      break;
    // BMP has no dedicated loader in the allowed set; it goes through the magick loader, the only
    // magick class left unblocked.
    case ImageFormat::kBmp:
      rc = vips_magickload(path, &out, "access", seq, "fail_on", fail_on, "page", 0, "n", 1, nullptr);
      break;
    // rc stays -1, so the result is nullptr; open_image rejects unknown formats before this is
    // reached.
    case ImageFormat::kUnknown:
      break;
  }
  // On failure out may be unset, so only a zero status returns it.
  return rc == 0 ? out : nullptr;
}

// Unrefs every image it holds when it goes.
struct Images {
  std::vector<VipsImage*> held;
  ~Images() {
    for (VipsImage* image : held) g_object_unref(image);
  }
  // A null image is not kept, so a failed operation's result can be passed straight through; the
  // argument is returned for chaining.
  VipsImage* keep(VipsImage* image) {
    if (image) held.push_back(image);
    return image;
  }
};

}  // namespace

// zlib state carried across inflate_count calls; out is 64 KiB of scratch whose contents are
// discarded, since only the byte count is used.
struct MirnInflate {
  z_stream stream{};
  bool ended = false;
  unsigned char out[1 << 16];
};

// Every intermediate image lives in images and is released with the MirnImage; decoded points at
// one of them and owns nothing itself.
struct MirnImage {
  Images images;
  VipsImage* decoded = nullptr;  // 8-bit samples, 1 to 4 bands
  bool wide = false;             // 16-bit samples: keep the high byte
};

namespace {

// Colour to 1-4 bands of sRGB or grey; the sample width is handled per row.
VipsImage* normalise(MirnImage& image, VipsImage* in) {
  VipsImage* current = in;
  const VipsInterpretation kind = vips_image_get_interpretation(current);
  // CMYK goes to sRGB through Lab.
  if (kind == VIPS_INTERPRETATION_CMYK && current->Bands >= 4) {
    // The built-in CMYK profile; an embedded one is ignored.
    VipsImage* lab = nullptr;
    // On a nonzero status nullptr is returned; images kept so far are released when the caller
    // deletes the MirnImage.
    if (vips_icc_import(current, &lab, "input_profile", "cmyk", "embedded", FALSE, "pcs", VIPS_PCS_LAB, nullptr))
      return nullptr;
    image.images.keep(lab);
    VipsImage* srgb = nullptr;
    if (vips_colourspace(lab, &srgb, VIPS_INTERPRETATION_sRGB, nullptr)) return nullptr;
    current = image.images.keep(srgb);
  } else if (kind != VIPS_INTERPRETATION_B_W && kind != VIPS_INTERPRETATION_GREY16 &&
             kind != VIPS_INTERPRETATION_sRGB && kind != VIPS_INTERPRETATION_RGB16 && kind != VIPS_INTERPRETATION_RGB &&
             kind != VIPS_INTERPRETATION_MULTIBAND && vips_colourspace_issupported(current)) {
    // Other interpretations libvips can convert, such as Lab or XYZ, go to sRGB; grey,
    // black-and-white, RGB and multiband images keep their bands.
    VipsImage* srgb = nullptr;
    if (vips_colourspace(current, &srgb, VIPS_INTERPRETATION_sRGB, nullptr)) return nullptr;
    current = image.images.keep(srgb);
  }
  // More than four bands, such as RGBA with extra alpha, are cut to the first four.
  if (current->Bands > 4) {
    VipsImage* first = nullptr;
    if (vips_extract_band(current, &first, 0, "n", 4, nullptr)) return nullptr;
    current = image.images.keep(first);
  }
  const VipsBandFormat format = vips_image_get_format(current);
  // 16-bit samples stay wide and are narrowed per row in decode_image; any other non-8-bit format
  // is cast to 8-bit here.
  if (format == VIPS_FORMAT_USHORT) {
    image.wide = true;
  } else if (format != VIPS_FORMAT_UCHAR) {
    VipsImage* cast = nullptr;
    if (vips_cast(current, &cast, VIPS_FORMAT_UCHAR, nullptr)) return nullptr;
    current = image.images.keep(cast);
  }
  return current;
}

int open_image(const char* path, MirnImage** out, MirnImageHeader* header, char* error, std::size_t error_size) {
  *out = nullptr;
  // Zero-filled, so a file shorter than the sniff window is sniffed on only the bytes read.
  char head[mirn::htr::kImageSniffBytes] = {};
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(error, error_size, MIRN_IMAGE_OTHER, std::strerror(errno));
  const ssize_t got = ::read(fd, head, sizeof head);
  // errno is saved before close can change it.
  const int read_errno = errno;
  ::close(fd);
  if (got < 0) return fail(error, error_size, MIRN_IMAGE_OTHER, std::strerror(read_errno));
  // The format comes from the leading bytes, not the file name, and picks the loader.
  const ImageFormat format = mirn::htr::sniff_image_format(std::string_view(head, static_cast<std::size_t>(got)));
  if (format == ImageFormat::kUnknown)
    return fail(error, error_size, MIRN_IMAGE_UNKNOWN_FORMAT, "not an image format that can be read");
  // libvips starts only after the sniff passes, so a non-image never initialises it.
  if (!start()) return fail(error, error_size, MIRN_IMAGE_OTHER, vips_failure("the image library did not start"));

  auto* image = new MirnImage;
  VipsImage* loaded = image->images.keep(load(format, path));
  VipsImage* decoded = loaded ? normalise(*image, loaded) : nullptr;
  if (!decoded) {
    delete image;
    return fail(error, error_size, MIRN_IMAGE_CORRUPT, vips_failure("the file cannot be decoded"));
  }
  image->decoded = decoded;
  // Header values come from the normalised image, so bands is 1 to 4.
  header->width = static_cast<std::uint32_t>(vips_image_get_width(decoded));
  header->height = static_cast<std::uint32_t>(vips_image_get_height(decoded));
  header->bands = vips_image_get_bands(decoded);
  *out = image;
  return MIRN_IMAGE_OK;
}

int decode_image(MirnImage* image, MirnImageRows rows, void* context, char* error, std::size_t error_size) {
  VipsImage* in = image->decoded;
  const int width = vips_image_get_width(in);
  const int height = vips_image_get_height(in);
  const int bands = vips_image_get_bands(in);
  VipsRegion* region = vips_region_new(in);
  if (!region) return fail(error, error_size, MIRN_IMAGE_OTHER, vips_failure("out of memory"));
  std::vector<std::uint8_t> narrow;
  if (image->wide) narrow.resize(static_cast<std::size_t>(width) * bands);
  // Pixels are prepared 16 rows at a time and handed to the callback one row at a time.
  constexpr int kStrip = 16;
  int status = MIRN_IMAGE_OK;
  for (int top = 0; top < height && status == MIRN_IMAGE_OK; top += kStrip) {
    // The last strip is shorter: a height of 40 gives strips at 0, 16 and 32 of 16, 16 and 8 rows.
    const VipsRect strip = {0, top, width, std::min(kStrip, height - top)};
    if (vips_region_prepare(region, &strip)) {
      status = fail(error, error_size, MIRN_IMAGE_CORRUPT, vips_failure("the file cannot be decoded"));
      break;
    }
    const std::size_t stride = VIPS_REGION_LSKIP(region);
    for (int y = 0; y < strip.height; ++y) {
      const VipsPel* line = VIPS_REGION_ADDR(region, 0, top + y);
      const std::uint8_t* data = line;
      if (image->wide) {
        const auto* wide = reinterpret_cast<const std::uint16_t*>(line);
        // Keeps the high byte of each 16-bit sample: 0xABCD becomes 0xAB.
        for (std::size_t i = 0; i < narrow.size(); ++i) narrow[i] = static_cast<std::uint8_t>(wide[i] >> 8);
        data = narrow.data();
      }
      // A nonzero return from the callback stops decoding with "stopped".
      if (rows(context, static_cast<std::uint32_t>(top + y), 1, data, stride) != 0) {
        status = fail(error, error_size, MIRN_IMAGE_OTHER, "stopped");
        break;
      }
    }
  }
  // Both breaks only leave the loops, so the region is released on every path.
  g_object_unref(region);
  return status;
}

// Deleting the MirnImage runs the Images destructor, which unrefs every kept image.
void close_image(MirnImage* image) { delete image; }

// Carries the caller's writer into libpng's callbacks; message keeps libpng's error text readable
// after the longjmp.
struct Sink {
  MirnImageWrite write;
  void* context;
  bool failed;
  char message[256];
};

void on_png_write(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  // A failed write becomes a libpng error, which longjmps back to write_grey_png's setjmp.
  if (sink->write(sink->context, data, size) != 0) {
    sink->failed = true;
    png_error(png, "write failed");
  }
}

void on_png_flush(png_structp) {}

// libpng needs its error handler not to return, so the text is saved in the Sink and control jumps
// out.
void on_png_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
  set_error(sink->message, sizeof sink->message, message ? message : "cannot encode PNG");
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// libpng directly: libvips's saver always adds a resolution chunk. Only
// plain data lives in this function, since an error leaves it by longjmp.
int write_grey_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, MirnImageWrite write,
                   void* context, char* error, std::size_t error_size) {
  // The message starts zeroed, so an empty message later means libpng gave no text and "out of
  // memory" is reported.
  Sink sink{write, context, false, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_png_error, on_png_warning);
  if (!png) return fail(error, error_size, MIRN_IMAGE_OTHER, "out of memory");
  png_infop info = png_create_info_struct(png);
  // Every later libpng error lands here; destroying the write struct frees both structs.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail(error, error_size, MIRN_IMAGE_OTHER, sink.message[0] ? sink.message : "out of memory");
  }
  png_set_write_fn(png, &sink, on_png_write, on_png_flush);
  // Fastest compression and no row filters.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  // 8-bit grey: one byte per pixel, rows of width bytes packed back to back.
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    // The size_t cast keeps y * width from overflowing 32 bits on large images.
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<std::size_t>(y) * width));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return MIRN_IMAGE_OK;
}

MirnInflate* inflate_start() {
  // nothrow turns an allocation failure into nullptr instead of an exception crossing the C
  // interface.
  auto* state = new (std::nothrow) MirnInflate;
  if (!state) return nullptr;
  // inflateInit expects a zlib-wrapped stream; the zeroed stream leaves zlib's default allocators
  // in place.
  if (inflateInit(&state->stream) != Z_OK) {
    delete state;
    return nullptr;
  }
  return state;
}

// Counts decompressed bytes without keeping them; produced adds up across calls. It can overshoot
// the limit by up to one buffer: with a limit of 100000, two full rounds reach 131072 before the
// loop stops.
int inflate_count(MirnInflate* state, const std::uint8_t* data, std::size_t size, std::uint64_t limit,
                  std::uint64_t* produced, int* ended) {
  z_stream& z = state->stream;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int status = MIRN_IMAGE_OK;
  while (!state->ended && *produced <= limit) {
    z.next_out = state->out;
    z.avail_out = sizeof state->out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    *produced += sizeof state->out - z.avail_out;
    // Once the stream has ended, later calls decompress nothing more.
    if (rc == Z_STREAM_END) {
      state->ended = true;
    } else if (rc == Z_BUF_ERROR) {
      // Z_BUF_ERROR means zlib could make no progress with what it has.
      break;  // wants more input
    } else if (rc != Z_OK) {
      status = MIRN_IMAGE_CORRUPT;
      break;
    } else if (z.avail_in == 0 && z.avail_out != 0) {
      break;
    }
  }
  *ended = state->ended ? 1 : 0;
  return status;
}

// Accepts nullptr, as returned by a failed inflate_start.
void inflate_free(MirnInflate* state) {
  if (!state) return;
  inflateEnd(&state->stream);
  delete state;
}

// The abi field lets the loader of the module reject a table of another layout.
constexpr MirnImageApi kApi = {MIRN_IMAGE_ABI, open_image,    decode_image,  close_image,
                               write_grey_png, inflate_start, inflate_count, inflate_free};

}  // namespace

// The only exported symbol; the table is static, so the pointer stays valid for the process's
// life.
extern "C" __attribute__((visibility("default"))) const MirnImageApi* mirn_image_module(void) { return &kApi; }
