#include "ipc/platform_ocr.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "common/base64.h"
#include "common/text.h"
#include "ipc/path_guard.h"
#include "ipc/private_dir.h"
#include "ipc/record.h"
#include "ipc/resolve.h"

namespace mirn::desktop {
namespace {

constexpr char kTooLarge[] = "image too large for on-device OCR (try a smaller crop)";
constexpr char kHelperName[] = "mirn-vision-ocr";
constexpr std::size_t kStderrExcerptChars = 200;
constexpr int kNameTries = 8;

// The byte range of s without white space at either end.
std::pair<std::size_t, std::size_t> trimmed_bounds(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const text::Char c = text::char_at(s, start);
    if (!text::is_white_space(c.code_point)) break;
    start += c.size;
  }
  std::size_t end = s.size();
  while (end > start) {
    std::size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    if (!text::is_white_space(text::char_at(s, k).code_point)) break;
    end = k;
  }
  return {start, end};
}

// Eight bytes that are all printable ASCII (0x21 to 0x7F): none of them is
// white space.
bool all_visible_ascii(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const std::uint64_t below_0x21 = (word - kOnes * 0x21) & ~word & kHigh;
  return ((word & kHigh) | below_0x21) == 0;
}

// Removes every white-space character of s[start, end) in place; answers
// the new end.
std::size_t remove_white_space(std::string& s, std::size_t start, std::size_t end) {
  char* d = s.data();
  std::size_t w = start;
  for (std::size_t i = start; i < end;) {
    std::uint64_t word;
    if (i + 8 <= end && (std::memcpy(&word, d + i, 8), all_visible_ascii(word))) {
      std::memmove(d + w, d + i, 8);
      w += 8;
      i += 8;
      continue;
    }
    const auto b = static_cast<unsigned char>(d[i]);
    if (b < 0x80) {
      if (b != ' ' && (b < 0x09 || b > 0x0D)) d[w++] = static_cast<char>(b);
      ++i;
      continue;
    }
    const text::Char c = text::char_at(s, i);
    if (!text::is_white_space(c.code_point)) {
      std::memmove(d + w, d + i, c.size);
      w += c.size;
    }
    i += c.size;
  }
  return w;
}

// The image bytes of a base64 text, or the note of why there are none.
Expected<std::string> decode_image(std::string base64) {
  const auto [start0, end] = trimmed_bounds(base64);
  if (start0 == end) return unexpected(std::string("empty image_base64"));
  if (base64.size() > kMaxBase64Bytes) return unexpected(std::string(kTooLarge));
  std::size_t start = start0;
  for (const std::string_view prefix :
       {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/jpg;base64,", "data:image/webp;base64,"}) {
    if (std::string_view(base64).substr(start, end - start).starts_with(prefix)) {
      start += prefix.size();
      break;
    }
  }
  const std::size_t stop = remove_white_space(base64, start, end);
  std::string error;
  auto bytes = base64::decode_strict(std::string_view(base64).substr(start, stop - start), &error);
  if (!bytes) return unexpected("invalid image_base64: " + error);
  if (bytes->empty()) return unexpected(std::string("decoded image empty"));
  if (bytes->size() > kMaxImageBytes) return unexpected(std::string(kTooLarge));
  return std::move(*bytes);
}

// A written image that lives until the end of the call.
class TempImage {
 public:
  TempImage(PrivateDir dir, std::string name) : dir_(std::move(dir)), name_(std::move(name)) {}
  ~TempImage() { dir_.remove_file(name_); }
  TempImage(const TempImage&) = delete;
  TempImage& operator=(const TempImage&) = delete;
  Path path() const { return dir_.path() / name_; }

 private:
  PrivateDir dir_;
  std::string name_;
};

std::uint64_t nanoseconds_since_epoch() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

std::string random_hex8(const Context& ctx) {
  std::string hex;
  for (const char c : ctx.uuid4())
    if (c != '-' && hex.size() < 8) hex += c;
  return hex;
}

// "shot-<ns>-<8 hex>.<ext>" in the private folder's mirn-platform-ocr,
// created exclusively: two recognitions never share a file.
Expected<std::unique_ptr<TempImage>> write_temp_image(const Context& ctx, std::string_view bytes,
                                                      std::string_view ext) {
  auto base = open_private_dir(ctx);
  if (!base) return unexpected("ocr cache dir: " + base.error());
  auto dir = base->subdir("mirn-platform-ocr");
  if (!dir) return unexpected("ocr cache dir: " + dir.error());
  for (int attempt = 0;; ++attempt) {
    std::string name = "shot-" + std::to_string(nanoseconds_since_epoch()) + "-" + random_hex8(ctx) + ".";
    name += ext;
    const auto written = dir->write_new_file(name, bytes);
    if (written) return std::make_unique<TempImage>(std::move(*dir), std::move(name));
    const PrivateDir::Failure failure = written.error();
    if (failure.stage == PrivateDir::Failure::Stage::kCreate && failure.error == EEXIST && attempt < kNameTries)
      continue;
    const char* stage = failure.stage == PrivateDir::Failure::Stage::kCreate ? "ocr temp create: " : "ocr temp write: ";
    return unexpected(stage + std::string(std::strerror(failure.error)));
  }
}

// MIRN_VISION_OCR_BIN, then the sidecar places; never PATH.
std::optional<Path> find_helper(const Context& ctx) {
  std::vector<Path> candidates;
  if (const auto bin = ctx.var("MIRN_VISION_OCR_BIN"); bin && !bin->empty()) candidates.emplace_back(*bin);
  for (Path& p : sidecar_candidates(ctx, kHelperName)) candidates.push_back(std::move(p));
  for (const Path& candidate : candidates)
    if (is_executable_file(candidate)) return candidate;
  return std::nullopt;
}

Expected<PlatformOcrResult> read_result(const Json& value) {
  static constexpr FieldSpec kFields[] = {
      {"text", true}, {"provider", true}, {"confidence_notes", true}, {"lines", false}};
  auto fields = read_record(value, "PlatformOcrResult", kFields);
  if (!fields) return unexpected(fields.error());
  PlatformOcrResult result;
  auto text = read_string(*(*fields)[0]);
  if (!text) return unexpected(text.error());
  auto provider = read_string(*(*fields)[1]);
  if (!provider) return unexpected(provider.error());
  auto notes = read_strings(*(*fields)[2]);
  if (!notes) return unexpected(notes.error());
  result.text = std::move(*text);
  result.provider = std::move(*provider);
  result.confidence_notes = std::move(*notes);
  if (const Json* lines = (*fields)[3]; lines && !lines->is_null()) {
    auto list = read_strings(*lines);
    if (!list) return unexpected(list.error());
    result.lines = std::move(*list);
  }
  return result;
}

// Where a reader that went through the whole text stands at its end.
std::string position_at_end(std::string_view text) {
  const std::size_t nl = text.rfind('\n');
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const std::size_t column = nl == std::string_view::npos ? text.size() : text.size() - nl - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The last line whose first non-blank character is "{", leading blanks
// kept; the whole output when there is none.
std::string_view json_line(std::string_view out) {
  std::size_t end = out.size();
  for (;;) {
    const std::size_t nl = end == 0 ? std::string_view::npos : out.rfind('\n', end - 1);
    const std::size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    std::string_view line = out.substr(begin, end - begin);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto [first, last] = trimmed_bounds(line);
    if (first < last && line[first] == '{') return line;
    if (begin == 0) return out;
    end = begin - 1;
  }
}

PlatformOcrResult recognise(const Context& ctx, const Path& image, std::unique_ptr<TempImage> temp) {
  const auto helper = find_helper(ctx);
  if (!helper) {
    temp.reset();
    return PlatformOcrResult::unavailable(
        {"Vision OCR sidecar not found", "build with: bash tools/vision-ocr/build.sh", "or set MIRN_VISION_OCR_BIN"});
  }
  process::Options options;
  options.program = *helper;
  options.argv = {helper->native(), image.native()};
  options.environment = ctx.environment();
  options.input = process::Input::kNull;
  const unsigned timeout = vision_ocr_timeout_seconds(ctx);
  options.timeout_seconds = timeout;
  const process::Result run = process::run(options);
  temp.reset();
  if (!run.started) {
    const std::string error = run.start_errno ? std::strerror(run.start_errno) : run.start_error;
    return PlatformOcrResult::unavailable({"spawn Vision OCR failed: " + error});
  }
  if (run.timed_out)
    return PlatformOcrResult::unavailable({"Vision OCR timed out after " + std::to_string(timeout) + " s"});
  if (!run.wait_error.empty()) return PlatformOcrResult::unavailable({"wait for Vision OCR failed: " + run.wait_error});

  PlatformOcrResult result;
  const std::string out = text::trim(run.out);
  if (out.empty()) {
    result = PlatformOcrResult::unavailable({"empty OCR sidecar stdout"});
  } else if (auto read = read_helper_reply(out); !read) {
    result = PlatformOcrResult::unavailable({"OCR sidecar JSON parse failed: " + read.error()});
  } else {
    result = std::move(*read);
    if (result.provider.empty()) {
      result.provider = "unavailable";
      result.confidence_notes.push_back("missing provider in sidecar JSON");
    }
  }
  if (text::trim(result.text).empty() && (run.signal != 0 || run.exit_code != 0)) {
    const std::string excerpt = text::prefix(run.err, kStderrExcerptChars);
    if (!text::trim(excerpt).empty())
      result.confidence_notes.push_back("sidecar exit " + exit_status_text(run) + ": " + excerpt);
  }
  return result;
}

}  // namespace

PlatformOcrResult PlatformOcrResult::unavailable(std::vector<std::string> notes) {
  PlatformOcrResult result;
  result.provider = "unavailable";
  result.confidence_notes = std::move(notes);
  return result;
}

Json PlatformOcrResult::to_json() const {
  Json out = Json::object();
  out["text"] = text;
  out["provider"] = provider;
  out["confidence_notes"] = confidence_notes;
  if (lines) out["lines"] = *lines;
  return out;
}

Expected<PlatformOcrArgs> read_platform_ocr_args(const Json& value) {
  static constexpr FieldSpec kFields[] = {{"imagePath", false}, {"imageBase64", false}};
  auto fields = read_record(value, "PlatformOcrArgs", kFields);
  if (!fields) return unexpected(fields.error());
  auto path = read_optional_string((*fields)[0]);
  if (!path) return unexpected(path.error());
  auto base64 = read_optional_string((*fields)[1]);
  if (!base64) return unexpected(base64.error());
  return PlatformOcrArgs{std::move(*path), std::move(*base64)};
}

std::string_view sniff_ext(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return "png";
  if (b.starts_with("\xff\xd8\xff")) return "jpg";
  if (b.size() >= 12 && b.starts_with("RIFF")) return b.substr(8, 4) == "WEBP" ? "webp" : "png";
  if (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4))) return "tif";
  if (b.starts_with("BM")) return "bmp";
  return "png";
}

Expected<PlatformOcrResult> read_helper_reply(std::string_view trimmed_stdout) {
  const std::string_view line = json_line(trimmed_stdout);
  auto value = parse_strict(line);
  if (!value) {
    // The parser's own faults name their place; a repeated key does not.
    if (value.error().starts_with("duplicate field")) return unexpected(value.error() + position_at_end(line));
    return unexpected(value.error());
  }
  auto result = read_result(*value);
  if (!result) return unexpected(result.error() + position_at_end(line));
  return result;
}

std::string exit_status_text(const process::Result& run) {
  if (run.signal == 0) return "exit status: " + std::to_string(run.exit_code);
  std::string text = "signal: " + std::to_string(run.signal);
  if (const char* name = ::sigabbrev_np(run.signal)) text += " (SIG" + std::string(name) + ")";
  if (run.core_dumped) text += " (core dumped)";
  return text;
}

unsigned vision_ocr_timeout_seconds(const Context& ctx) {
  const auto value = ctx.var("MIRN_VISION_OCR_TIMEOUT");
  if (!value || value->empty() || value->size() > 9 || value->find_first_not_of("0123456789") != std::string::npos)
    return kDefaultOcrTimeoutSeconds;
  const unsigned seconds = static_cast<unsigned>(std::stoul(*value));
  return seconds == 0 ? kDefaultOcrTimeoutSeconds : seconds;
}

PlatformOcrResult run_platform_ocr(const Context& ctx, PlatformOcrArgs args) {
  if (args.image_path) {
    auto image = validate_file_path(*args.image_path, true);
    if (!image) return PlatformOcrResult::unavailable({image.error()});
    return recognise(ctx, Path(*image), nullptr);
  }
  if (!args.image_base64) return PlatformOcrResult::unavailable({"image_path or image_base64 required"});
  auto bytes = decode_image(std::move(*args.image_base64));
  if (!bytes) return PlatformOcrResult::unavailable({bytes.error()});
  auto temp = write_temp_image(ctx, *bytes, sniff_ext(*bytes));
  if (!temp) return PlatformOcrResult::unavailable({temp.error()});
  const Path image = (*temp)->path();
  *bytes = std::string();  // the file holds them now
  return recognise(ctx, image, std::move(*temp));
}

}  // namespace mirn::desktop
