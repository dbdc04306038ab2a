// Preparing a small image never crashes: it writes a grey PNG or fails with
// an unreadable-image message. Images whose header claims more than a
// megapixel are only checked, to keep each run short.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/errors.h"
#include "common/fs.h"
#include "htr/preprocess.h"
#include "run_temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const mirn::fuzzing::RunTempDir run_dir("image");
  const std::filesystem::path& dir = run_dir.path();
  mirn::fs::Env& env = mirn::fs::Env::posix();
  const std::filesystem::path image = dir / "input.img";
  env.write_atomic(image, std::string_view(reinterpret_cast<const char*>(data), size));
  const mirn::htr::ImageCheck check = mirn::htr::check_image(env, image);
  if (!check.ok() || static_cast<std::uint64_t>(check.width) * check.height > 1'000'000) return 0;
  try {
    (void)mirn::htr::preprocess_image(env, image, dir / "out.png", 64);
  } catch (const mirn::InvalidValueError&) {
  }
  return 0;
}
