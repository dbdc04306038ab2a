// The bundle extractor must never crash and never write outside the folder
// it was given, whatever the archive holds.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/paths.h"
#include "concierge/extract.h"
#include "run_temp_dir.h"

// A static folder is made once per process and shared by every input; its destructor removes it
// when the process ends.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sfs = std::filesystem;
  static const mirn::fuzzing::RunTempDir run_dir("extract");
  const sfs::path& base = run_dir.path();
  const sfs::path inside = base / "staging";
  // The staging folder is made anew for each input because the end of each run removes it.
  sfs::create_directory(inside);
  const int fd = ::open(inside.c_str(), O_RDONLY | O_DIRECTORY);
  // The reader hands over the whole input on its first call and an empty view on every later call.
  bool given = false;
  try {
    mirn::concierge::extract_bundle_tar(
        [&] {
          if (given) return std::string_view();
          given = true;
          return std::string_view(reinterpret_cast<const char*>(data), size);
        },
        fd, "p");
  } catch (const mirn::Error&) {
  }
  ::close(fd);
  // Anything in the run folder besides staging was written outside the descriptor's folder.
  for (const auto& e : sfs::directory_iterator(base))
    if (e.path() != inside) __builtin_trap();
  // Every entry under staging must lie within staging/p, the name passed to the extractor.
  for (const auto& e : sfs::recursive_directory_iterator(inside))
    if (!mirn::paths::is_within(e.path(), inside / "p")) __builtin_trap();
  sfs::remove_all(inside);
  return 0;
}
