// The boundary between the engine and its content-type module
// (lib/mirn/mirn-magic.so), which holds libmagic. Plain C types only: the
// module is opened with dlopen at the first file that the intake gate reads.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr std::uint32_t MIRN_MAGIC_ABI = 1;
inline constexpr const char* MIRN_MAGIC_MODULE_FILE = "mirn-magic.so";
inline constexpr const char* MIRN_MAGIC_ENTRY = "mirn_magic_module";

enum MirnMagicQuery : int {
  MIRN_MAGIC_MIME_TYPE = 0,    // "application/pdf"
  MIRN_MAGIC_DESCRIPTION = 1,  // "PDF document, version 1.4"
};

struct MirnMagic;

struct MirnMagicApi {
  std::uint32_t abi;
  // libmagic with the system's database (or the one MAGIC names); nullptr
  // when either cannot be loaded.
  MirnMagic* (*open)(void);
  // The answer for a file, links followed; nullptr on failure. Valid until
  // the next call.
  const char* (*ask)(MirnMagic* magic, const char* path, int query);
  void (*close)(MirnMagic* magic);
};

typedef const MirnMagicApi* (*MirnMagicEntry)(void);
}
