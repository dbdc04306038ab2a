// Text recognition of a screenshot on this computer: the image, given as a
// path or as base64 text, goes to the helper mirn-vision-ocr once, and its
// one JSON line comes back as a PlatformOcrResult. Every problem is a result
// with provider "unavailable" and the reason in its notes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/process.h"
#include "ipc/context.h"
#include "ipc/expected.h"

namespace mirn::desktop {

struct PlatformOcrArgs {
  std::optional<std::string> image_path;
  std::optional<std::string> image_base64;
};

// The command's argument, object or array form, with the reader's texts.
Expected<PlatformOcrArgs> read_platform_ocr_args(const Json& value);

struct PlatformOcrResult {
  std::string text;
  std::string provider;
  std::vector<std::string> confidence_notes;
  std::optional<std::vector<std::string>> lines;

  static PlatformOcrResult unavailable(std::vector<std::string> notes);
  // {text, provider, confidence_notes, lines}; lines only when it has a value.
  Json to_json() const;
};

inline constexpr std::size_t kMaxBase64Bytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxImageBytes = 12 * 1024 * 1024;
inline constexpr unsigned kDefaultOcrTimeoutSeconds = 120;

// Never fails: runs on a worker and blocks until the helper ends.
PlatformOcrResult run_platform_ocr(const Context& ctx, PlatformOcrArgs args);

// "png", "jpg", "webp", "tif" or "bmp", by the leading bytes: the name of
// the temporary file only; the helper reads the content.
std::string_view sniff_ext(std::string_view bytes);

// The helper's last line that begins with "{", read strictly.
Expected<PlatformOcrResult> read_helper_reply(std::string_view trimmed_stdout);

// "exit status: N" or "signal: N (NAME)", with " (core dumped)".
std::string exit_status_text(const process::Result& run);

// MIRN_VISION_OCR_TIMEOUT in whole seconds, else 120.
unsigned vision_ocr_timeout_seconds(const Context& ctx);

}  // namespace mirn::desktop
