// The boundary between the engine and its tar module (lib/mirn/mirn-tar.so),
// which holds the archive library. Plain C types only: the module is opened
// with dlopen at the first bundle that the engine packs or imports. Names go
// through the calling thread's locale, as the library converts them.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr std::uint32_t MIRN_TAR_ABI = 2;
inline constexpr const char* MIRN_TAR_MODULE_FILE = "mirn-tar.so";
inline constexpr const char* MIRN_TAR_ENTRY = "mirn_tar_module";

enum MirnTarStatus : int {
  MIRN_TAR_OK = 0,  // a warning of the library counts as success
  MIRN_TAR_EOF = 1,
  MIRN_TAR_FAILED = 2,
  // The library lacks the tar format or one of the built-in decompressors.
  MIRN_TAR_NO_SUPPORT = 3,
};

struct MirnTar;

// A member as read. The strings stay valid until the next call on the reader.
struct MirnTarMember {
  const char* name;       // the path name, else its UTF-8 form; nullptr when neither converts
  const char* hard_link;  // nullptr unless the member is a hard link
  const char* symlink;    // the target of a symbolic link, or nullptr
  std::uint32_t type;     // the S_IF* bits
  // The type byte of the member's own header block ('0', '7', ...), or -1
  // when that block cannot be read back: the library takes every type it
  // does not know for a regular file.
  int typeflag;
  std::uint32_t perm;
  int sparse;  // nonzero when the member has sparse regions
  int mtime_set;
  std::int64_t mtime;
  long mtime_nsec;
};

// A member to write.
struct MirnTarHeader {
  const char* name;
  std::uint32_t type;  // the S_IF* bits
  std::uint32_t perm;
  std::int64_t mtime;
  long mtime_nsec;
  std::int64_t uid;
  std::int64_t gid;
  const char* uname;  // nullptr leaves the owner's name unset
  const char* gname;
  std::int64_t size;
};

// Hands out the next piece of the archive: its size, 0 at the end, -1 on failure.
typedef std::int64_t (*MirnTarPull)(void* context, const void** data);
// Takes the next piece of the archive: returns size, or -1 on failure.
typedef std::int64_t (*MirnTarPush)(void* context, const void* data, std::size_t size);

struct MirnTarApi {
  std::uint32_t abi;
  // A reader of tar, plain or with gzip, bzip2 or xz (built-in decoders
  // only, never an outside program). *tar is set whenever it was made, so
  // that the failure's message can be read; free it in every case.
  int (*read_open)(MirnTarPull pull, void* context, MirnTar** tar);
  int (*read_next)(MirnTar* tar, MirnTarMember* member);
  int (*read_block)(MirnTar* tar, const void** data, std::size_t* size, std::int64_t* offset);
  // A writer of pax tar (restricted: pax records only where ustar falls short).
  int (*write_open)(MirnTarPush push, void* context, MirnTar** tar);
  int (*write_header)(MirnTar* tar, const MirnTarHeader* header);
  int (*write_data)(MirnTar* tar, const void* data, std::size_t size);
  // Writes the end of the archive; MIRN_TAR_FAILED on anything but full success.
  int (*write_close)(MirnTar* tar);
  // The library's last message, or nullptr.
  const char* (*error)(MirnTar* tar);
  // Frees a reader or writer; a writer not closed yet is closed first.
  void (*free)(MirnTar* tar);
};

typedef const MirnTarApi* (*MirnTarEntry)(void);
}
