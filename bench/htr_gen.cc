// Drivers for the recognition bridge's benchmarks: one operation per process.
//   htr_gen prepare IMAGE OUT   page preparation alone
//   htr_gen layout FILE         PAGE/ALTO parsing
//   htr_gen route FILE          PDF routing
#include <cstdio>
#include <cstring>
#include <string>

#include "common/fs.h"
#include "extract/pdf_route.h"
#include "htr/layout.h"
#include "htr/preprocess.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: htr_gen prepare IMAGE OUT | layout FILE | route FILE\n");
    return 2;
  }
  mirn::fs::Env& env = mirn::fs::Env::posix();
  const std::string what = argv[1];
  try {
    if (what == "prepare" && argc == 4) {
      const mirn::htr::PreprocessResult r = mirn::htr::preprocess_image(env, argv[2], std::string(argv[3]));
      std::printf("%llux%llu\n", static_cast<unsigned long long>(r.width), static_cast<unsigned long long>(r.height));
    } else if (what == "layout") {
      std::printf("%zu lines\n", mirn::htr::parse_layout_xml(env, argv[2]).lines.size());
    } else if (what == "route") {
      std::printf("%s\n", mirn::extract::route_pdf(env, argv[2]).reason.c_str());
    } else {
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
