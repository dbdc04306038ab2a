// mirn-vision-ocr <image-path>: recognises the text of one image and prints
// one JSON line; exit 0 whenever a path was given, the line tells the rest.
#include <omp.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

#include <leptonica/allheaders.h>

#include "errors.h"
#include "guard.h"
#include "image.h"
#include "notes.h"
#include "recognizer.h"
#include "result.h"

#ifndef MIRN_VISION_OCR_TIME_LIMIT
#define MIRN_VISION_OCR_TIME_LIMIT 60
#endif

namespace mirn::vision_ocr {
namespace {

#ifdef MIRN_VISION_OCR_TEST_ABORT
// Stands for an internal assertion of the recogniser.
class AbortingRecognizer : public Recognizer {
 public:
  Recognition recognize(const Image&) override { std::abort(); }
};
#endif

// Ends the run at once: tearing the recogniser down gains nothing and may
// still fail after the line.
template <class Write>
[[noreturn]] void finish(int status, Write write) {
  if (guard::claim_line()) write();
  ::_exit(status);
}

[[noreturn]] void run(int argc, char** argv) {
  const int out = guard::take_standard_output();
  guard::arm(out, MIRN_VISION_OCR_TIME_LIMIT);
  if (argc < 2) {
    write_all(STDERR_FILENO, std::string(kUsage) + "\n");
    finish(2, [&] { emit_error(out, kUsage); });
  }
  setMsgSeverity(L_SEVERITY_NONE);
  try {
#ifdef MIRN_VISION_OCR_TEST_ABORT
    AbortingRecognizer recognizer;
#else
    TesseractRecognizer recognizer;
#endif
    const Image image = load_image(argv[1]);
    const OcrResult result = build_result(recognizer.recognize(image));
    finish(0, [&] { emit_result(out, result); });
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    finish(0, [&] {
      try {
        emit_error(out, failure_note(error));
      } catch (...) {
        write_all(out, kErrorLine);
      }
    });
  }
}

}  // namespace
}  // namespace mirn::vision_ocr

int main(int argc, char** argv) {
  // Recognition of one image on one thread: OpenMP reads OMP_THREAD_LIMIT
  // when it loads, before main could set it.
  omp_set_max_active_levels(0);
  mirn::vision_ocr::run(argc, argv);
}
