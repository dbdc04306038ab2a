// The boundary between the engine and its PDF module (lib/mirn/mirn-pdf.so),
// which holds the PDF object library. Plain C types only: the module is
// opened with dlopen at the first PDF file that the engine routes.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr std::uint32_t MIRN_PDF_ABI = 1;
inline constexpr const char* MIRN_PDF_MODULE_FILE = "mirn-pdf.so";
inline constexpr const char* MIRN_PDF_ENTRY = "mirn_pdf_module";

enum MirnPdfStatus : int {
  MIRN_PDF_OK = 0,
  MIRN_PDF_NOT_OPENED = 1,  // not a PDF the library can open, or it needs a password
};

// Receives the view piece by piece.
typedef void (*MirnPdfSink)(void* context, const char* data, std::size_t size);

struct MirnPdfApi {
  std::uint32_t abi;
  // The file as PDF syntax that text signals can be counted over: page by
  // page, the page dictionary, its decoded content streams and form
  // XObjects; then every other object once, stream dictionaries without
  // their data. At most budget bytes reach the sink, and decoding stops there.
  int (*view)(const char* path, std::size_t budget, MirnPdfSink sink, void* context);
};

typedef const MirnPdfApi* (*MirnPdfEntry)(void);
}
