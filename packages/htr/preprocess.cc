/*
 * Prepares page images for recognition. The image is opened through a loaded image module and its
 * size checked. It is decoded row by row to grey, its contrast stretched over the levels it uses,
 * a short image upscaled with Lanczos-3, and a grey PNG written with SHA-256 digests of the source
 * and the result. check_image runs the same gates and a full decode without writing anything. The
 * module's interface is looked up once and kept. Callbacks into this code are captureless lambdas
 * over a context struct, which store any exception so it is rethrown only after the module call
 * returns.
 */
#include "htr/preprocess.h"

#include <array>
#include <cstring>
#include <exception>
#include <vector>

#include "common/errors.h"
#include "common/fs.h"
#include "common/hash.h"
#include "common/module.h"
#include "common/text.h"
#include "htr/image_module.h"
#include "htr/image_scan.h"
#include "htr/pixels.h"

namespace mirn::htr {
namespace {

using Path = std::filesystem::path;

// Size of the buffer each module call can write its error text into. It is zero-filled, so a call
// that writes nothing leaves an empty reason.
constexpr std::size_t kErrorSize = 512;

// The module's interface, or nullptr with the reason it cannot be had.
const MirnImageApi* image_api(std::string* reason) {
  static std::string failure;
  // Looked up on the first call only. Later calls reuse the result, and the stored failure text
  // when there is one.
  static const MirnImageApi* api = []() -> const MirnImageApi* {
    auto entry = reinterpret_cast<MirnImageEntry>(module::symbol(MIRN_IMAGE_MODULE_FILE, MIRN_IMAGE_ENTRY, &failure));
    if (!entry) return nullptr;
    const MirnImageApi* found = entry();
    // A missing interface, or one whose abi differs, counts as unavailable with the same message.
    if (!found || found->abi != MIRN_IMAGE_ABI) {
      failure = std::string(MIRN_IMAGE_MODULE_FILE) + ": interface version differs";
      return nullptr;
    }
    return found;
  }();
  if (!api && reason) *reason = failure;
  return api;
}

// An image opened through the module, closed when it goes.
class Opened {
 public:
  // The status and any error text are kept rather than thrown, so callers decide whether a failure
  // means unreadable or a fault code.
  Opened(const MirnImageApi& api, const Path& path) : api_(api) {
    char error[kErrorSize] = {};
    status_ = api_.open(path.c_str(), &image_, &header_, error, sizeof error);
    if (status_ != MIRN_IMAGE_OK) reason_ = error;
  }
  ~Opened() {
    // Only closed when open produced an image.
    if (image_) api_.close(image_);
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  const MirnImageHeader& header() const { return header_; }

  // Every row, in order; false with reason() set when decoding failed.
  template <typename Fn>
  bool decode(Fn&& on_row) {
    struct Ctx {
      Fn* fn;
      std::exception_ptr error;
    } ctx{&on_row, nullptr};
    // A captureless lambda converts to the module's plain function pointer. An exception from the
    // row handler is caught and stored, and 1 is returned so decoding stops.
    const MirnImageRows rows = [](void* c, std::uint32_t y, std::uint32_t, const std::uint8_t* data,
                                  std::size_t) -> int {
      auto* context = static_cast<Ctx*>(c);
      try {
        (*context->fn)(y, data);
        return 0;
      } catch (...) {
        context->error = std::current_exception();
        return 1;
      }
    };
    char error[kErrorSize] = {};
    status_ = api_.decode(image_, rows, &ctx, error, sizeof error);
    // A stored handler exception takes precedence over the module's own status and message.
    if (ctx.error) std::rethrow_exception(ctx.error);
    if (status_ != MIRN_IMAGE_OK) reason_ = error;
    return status_ == MIRN_IMAGE_OK;
  }

 private:
  const MirnImageApi& api_;
  MirnImage* image_ = nullptr;
  MirnImageHeader header_{};
  int status_ = MIRN_IMAGE_OTHER;
  std::string reason_;
};

// Any status other than OK, UNKNOWN_FORMAT and CORRUPT is reported as kOther.
ImageFault fault_of(int status) {
  switch (status) {
    case MIRN_IMAGE_OK:
      return ImageFault::kNone;
    case MIRN_IMAGE_UNKNOWN_FORMAT:
      return ImageFault::kUnknownFormat;
    case MIRN_IMAGE_CORRUPT:
      return ImageFault::kCorrupt;
    default:
      return ImageFault::kOther;
  }
}

// The size check on the header: "" when within the bounds.
std::string over_bounds(const MirnImageHeader& header, int min_short_side) {
  // Both limits report the input size. The input pixel count is checked first, and then the size
  // the image would reach after upscaling.
  const std::uint64_t w = header.width;
  const std::uint64_t h = header.height;
  if (w * h > MAX_INPUT_PIXELS) return too_large_reason(w, h);
  const pixels::Target target = pixels::target_size(w, h, min_short_side);
  // Each side is at most a few million, so the product cannot overflow.
  if (target.width * target.height > MAX_OUTPUT_PIXELS) return too_large_reason(w, h);
  return "";
}

[[noreturn]] void unreadable(const Path& path, const std::string& why) {
  throw InvalidValueError("unreadable image: " + path.string() + ": " + why);
}

std::string unavailable(const std::string& reason) { return "image support not available (" + reason + ")"; }

// Writes the prepared image through a temporary file in the destination's
// folder; the digest is taken over the bytes as they are written.
std::string write_png(fs::Env& env, const MirnImageApi& api, const pixels::Grey& grey, const Path& dest,
                      const Path& source) {
  // The folder is created if missing, and the temporary file lives beside the destination until
  // commit.
  const Path folder = fs::parent_or_dot(dest);
  env.create_dirs(folder);
  fs::TempFile temp(env, folder, ".prepped-");
  hash::Sha256 digest;
  struct Ctx {
    fs::TempFile* file;
    hash::Sha256* digest;
    std::exception_ptr error;
  } ctx{&temp, &digest, nullptr};
  // Each chunk from the encoder goes to the file and then to the digest, so the digest covers
  // exactly what was written.
  const MirnImageWrite write = [](void* c, const void* data, std::size_t size) -> int {
    auto* context = static_cast<Ctx*>(c);
    try {
      const std::string_view bytes(static_cast<const char*>(data), size);
      context->file->write(bytes);
      context->digest->update(bytes);
      return 0;
    } catch (...) {
      context->error = std::current_exception();
      return 1;
    }
  };
  char error[kErrorSize] = {};
  const int status = api.write_grey_png(grey.pixels.data(), grey.width, grey.height, write, &ctx, error, sizeof error);
  // A write failure inside the callback is rethrown as it is, before the module's status, so I/O
  // errors keep their own type.
  if (ctx.error) std::rethrow_exception(ctx.error);
  if (status != MIRN_IMAGE_OK) unreadable(source, error);
  // Committed only after the encoder reports success.
  temp.commit(dest);
  return digest.hex_digest();
}

}  // namespace

Json PreprocessResult::to_json() const {
  Json out = Json::object();
  out["path"] = path;
  out["recipe"] = recipe;
  out["sha256_before"] = sha256_before;
  out["sha256_after"] = sha256_after;
  out["width"] = width;
  out["height"] = height;
  out["upscaled"] = upscaled;
  return out;
}

Path prepared_path(const Path& image_path, const std::optional<Path>& out_path) {
  // With no output path, the suffix is added to the full name and the original extension is kept.
  if (!out_path) return Path(image_path.string() + std::string(PREPARED_SUFFIX));
  Path dest = *out_path;
  // The extension is compared in lower case: "a.PNG" is kept as it is, "a.jpg" becomes "a.png",
  // and "a" becomes "a.png".
  if (text::lower(dest.extension().string()) != ".png") dest.replace_extension(".png");
  return dest;
}

PreprocessResult preprocess_image(fs::Env& env, const Path& image_path, const std::optional<Path>& out_path,
                                  int min_short_side) {
  if (!env.is_regular_file(image_path)) throw NotFoundError("image not found: " + image_path.string());
  PreprocessResult result;
  result.recipe = std::string(PREPROCESS_RECIPE);
  // This digest is of the source file's bytes, taken before any module call.
  result.sha256_before = hash::sha256_file_hex(env, image_path);

  std::string reason;
  const MirnImageApi* api = image_api(&reason);
  if (!api) unreadable(image_path, unavailable(reason));
  // The size scan runs before the image is opened for decoding.
  if (const ImageScan scan = scan_image_sizes(env, *api, image_path); !scan.ok()) unreadable(image_path, scan.reason);
  pixels::Grey grey;
  {
    // The image is scoped so it is closed before the write.
    Opened image(*api, image_path);
    if (image.status() != MIRN_IMAGE_OK) unreadable(image_path, image.reason());
    const MirnImageHeader& header = image.header();
    if (const std::string over = over_bounds(header, min_short_side); !over.empty()) unreadable(image_path, over);
    grey.width = header.width;
    grey.height = header.height;
    grey.pixels.resize(static_cast<std::size_t>(grey.width) * grey.height);
    const int bands = header.bands;
    // Rows are written at y × width, so the order in which the module delivers them does not
    // matter.
    if (!image.decode([&](std::uint32_t y, const std::uint8_t* row) {
          pixels::row_to_grey(row, bands, grey.width, grey.pixels.data() + static_cast<std::size_t>(y) * grey.width);
        })) {
      unreadable(image_path, image.reason());
    }
  }

  std::array<std::uint64_t, 256> histogram{};
  for (const std::uint8_t v : grey.pixels) ++histogram[v];
  // lo and hi are the darkest and lightest levels in use. A single level, or no pixels at all,
  // leaves hi == lo, and the stretch is skipped.
  int lo = 0;
  while (lo < 255 && histogram[lo] == 0) ++lo;
  int hi = 255;
  while (hi > lo && histogram[hi] == 0) --hi;
  if (hi > lo) {
    const std::array<std::uint8_t, 256> table = pixels::contrast_table(lo, hi);
    for (std::uint8_t& v : grey.pixels) v = table[v];
  }

  // Computed on the decoded size, which over_bounds has already checked against the output pixel
  // limit.
  const pixels::Target target = pixels::target_size(grey.width, grey.height, min_short_side);
  if (target.upscaled) {
    grey = pixels::resize_lanczos3(grey, static_cast<std::uint32_t>(target.width),
                                   static_cast<std::uint32_t>(target.height));
  }
  const Path dest = prepared_path(image_path, out_path);
  try {
    result.sha256_after = write_png(env, *api, grey, dest, image_path);
  } catch (const IoError& e) {
    // The prepared copy's name tells the user more than a temporary file's.
    if (e.error_number() == 0) throw;
    throw IoError(dest.string() + ": " + std::strerror(e.error_number()), e.error_number());
  }
  result.path = dest.string();
  result.width = grey.width;
  result.height = grey.height;
  result.upscaled = target.upscaled;
  return result;
}

std::string_view image_fault_name(ImageFault fault) {
  switch (fault) {
    case ImageFault::kNone:
      return "none";
    case ImageFault::kUnknownFormat:
      return "unknown_format";
    case ImageFault::kCorrupt:
      return "corrupt";
    case ImageFault::kTooLarge:
      return "too_large";
    case ImageFault::kOther:
      // kOther, and any value outside the enum, are named "other".
      break;
  }
  return "other";
}

ImageCheck check_image(fs::Env& env, const Path& path, int min_short_side) {
  ImageCheck check;
  std::string reason;
  const MirnImageApi* api = image_api(&reason);
  // Faults are returned, not thrown, in the same order of checks as preprocess_image.
  if (!api) return {ImageFault::kOther, unavailable(reason)};
  if (ImageScan scan = scan_image_sizes(env, *api, path); !scan.ok()) return {scan.fault, std::move(scan.reason)};
  Opened image(*api, path);
  if (image.status() != MIRN_IMAGE_OK) return {fault_of(image.status()), image.reason()};
  // The size is filled in before the bounds check, so a too_large result still reports it.
  check.width = image.header().width;
  check.height = image.header().height;
  if (std::string over = over_bounds(image.header(), min_short_side); !over.empty()) {
    check.fault = ImageFault::kTooLarge;
    check.reason = std::move(over);
    return check;
  }
  // A full decode with a handler that does nothing, so corruption anywhere in the rows is found.
  if (!image.decode([](std::uint32_t, const std::uint8_t*) {})) {
    check.fault = fault_of(image.status());
    check.reason = image.reason();
  }
  return check;
}

}  // namespace mirn::htr
