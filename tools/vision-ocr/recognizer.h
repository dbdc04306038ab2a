// The text recogniser behind the helper: one image in, its text lines with
// their confidences out.
#pragma once

#include <memory>

#include "image.h"
#include "notes.h"

namespace tesseract {
class TessBaseAPI;
}

namespace mirn::vision_ocr {

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // The lines of the image in reading order, or OcrError (vision failed).
  virtual Recognition recognize(const Image& image) = 0;
};

// English and Italian: English alone reads no accents.
inline constexpr const char* kLanguages = "eng+ita";

// Tesseract with its command line's settings (automatic page segmentation,
// default engine) but the languages; it finds its data as that command does.
class TesseractRecognizer : public Recognizer {
 public:
  TesseractRecognizer();
  ~TesseractRecognizer() override;
  Recognition recognize(const Image& image) override;

 private:
  std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace mirn::vision_ocr
