// PDF routing never fails and never crashes: over bytes taken as PDF syntax,
// and over a file opened through the PDF module.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "common/fs.h"
#include "extract/pdf_route.h"
#include "run_temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const mirn::fuzzing::RunTempDir run_dir("pdf");
  static const std::filesystem::path file = run_dir.path() / "input.pdf";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  mirn::fs::Env& env = mirn::fs::Env::posix();
  const long long cap = size > 0 ? static_cast<long long>(data[0]) - 8 : 2000;
  (void)mirn::extract::route_pdf_syntax(bytes, cap).to_json().dump();
  (void)mirn::extract::without_stream_data(bytes);
  env.write_atomic(file, bytes);
  (void)mirn::extract::route_pdf(env, file).to_json().dump();
  return 0;
}
