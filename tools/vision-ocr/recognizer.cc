/*
 * Runs Tesseract once over a decoded image and collects each text line with its confidence, in
 * iterator order, along with the languages that actually loaded. Engine setup and recognition
 * failures surface as vision-failed OcrErrors, which failure_note prefixes accordingly.
 */
#include "recognizer.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "errors.h"

namespace mirn::vision_ocr {
namespace {

struct TextFree {
  // GetUTF8Text hands back a new[] buffer that the caller must free with delete[].
  void operator()(char* text) const { delete[] text; }
};

}  // namespace

TesseractRecognizer::TesseractRecognizer() : api_(std::make_unique<tesseract::TessBaseAPI>()) {}
TesseractRecognizer::~TesseractRecognizer() = default;

Recognition TesseractRecognizer::recognize(const Image& image) {
  // Tesseract's progress and warnings would otherwise fill standard error.
  api_->SetVariable("debug_file", "/dev/null");
  if (api_->Init(nullptr, kLanguages, tesseract::OEM_DEFAULT) != 0) {
    throw vision_failed(std::string("tesseract could not load language data (") + kLanguages + ")");
  }
  api_->SetPageSegMode(tesseract::PSM_AUTO);
  api_->SetImage(image.get());
  if (api_->Recognize(nullptr) != 0) throw vision_failed("tesseract could not recognize the image");

  Recognition recognition;
  api_->GetLoadedLanguagesAsVector(&recognition.languages);
  const std::unique_ptr<tesseract::ResultIterator> line(api_->GetIterator());
  // An empty page returns no regions, which build_result reports as "no text recognized".
  if (!line || line->Empty(tesseract::RIL_TEXTLINE)) return recognition;
  do {
    const std::unique_ptr<char, TextFree> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
    // Inside a do-while, continue jumps to the Next condition, so a line without text is skipped
    // and iteration still advances.
    if (!text) continue;
    recognition.regions.push_back({text.get(), line->Confidence(tesseract::RIL_TEXTLINE)});
  } while (line->Next(tesseract::RIL_TEXTLINE));
  return recognition;
}

}  // namespace mirn::vision_ocr
