// The boundary between the engine and its image module (lib/mirn/mirn-image.so),
// which holds the image library. Plain C types only: the module is opened
// with dlopen at the first image that the engine prepares.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr std::uint32_t MIRN_IMAGE_ABI = 2;
inline constexpr const char* MIRN_IMAGE_MODULE_FILE = "mirn-image.so";
inline constexpr const char* MIRN_IMAGE_ENTRY = "mirn_image_module";

enum MirnImageStatus : int {
  MIRN_IMAGE_OK = 0,
  MIRN_IMAGE_UNKNOWN_FORMAT = 1,
  MIRN_IMAGE_CORRUPT = 2,
  MIRN_IMAGE_OTHER = 3,
};

struct MirnImage;
struct MirnInflate;

// What the header says, before any pixel is decoded.
struct MirnImageHeader {
  std::uint32_t width;
  std::uint32_t height;
  // Samples per pixel of the decoded rows: 1 grey, 2 grey and alpha, 3 RGB,
  // 4 RGB and alpha; always 8 bits each.
  int bands;
};

// Receives decoded rows top to bottom: count rows of width * bands bytes each,
// stride bytes apart. Returns 0 to go on, anything else to stop.
typedef int (*MirnImageRows)(void* context, std::uint32_t first_row, std::uint32_t count, const std::uint8_t* data,
                             std::size_t stride);
// Receives encoded bytes; returns 0 when they were written.
typedef int (*MirnImageWrite)(void* context, const void* data, std::size_t size);

struct MirnImageApi {
  std::uint32_t abi;
  // Opens the first frame of an image by its leading bytes and reads its
  // header. The message lands in error (NUL-terminated) on failure.
  int (*open)(const char* path, MirnImage** image, MirnImageHeader* header, char* error, std::size_t error_size);
  // Decodes every row; a truncated or corrupt file fails, whatever was delivered.
  int (*decode)(MirnImage* image, MirnImageRows rows, void* context, char* error, std::size_t error_size);
  void (*close)(MirnImage* image);
  // An 8-bit grey PNG: zlib level 1, no row filter, no metadata, no interlace.
  int (*write_grey_png)(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, MirnImageWrite write,
                        void* context, char* error, std::size_t error_size);
  // Counts what a zlib stream inflates to, fed in pieces, keeping nothing of
  // it: the engine's bound on a PNG's image data. nullptr when out of memory.
  MirnInflate* (*inflate_start)(void);
  // Inflates the next piece and adds what it gave to *produced, stopping once
  // that passes limit; *ended is set once the stream has ended (what follows
  // is ignored). MIRN_IMAGE_CORRUPT for a damaged stream.
  int (*inflate_count)(MirnInflate* state, const std::uint8_t* data, std::size_t size, std::uint64_t limit,
                       std::uint64_t* produced, int* ended);
  void (*inflate_free)(MirnInflate* state);
};

typedef const MirnImageApi* (*MirnImageEntry)(void);
}
