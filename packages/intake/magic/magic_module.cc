// The engine's content-type module: libmagic behind the plain C table of
// intake/magic_module.h. The gate's vocabulary stays in the engine.
#include <magic.h>

#include "intake/magic_module.h"

// Wraps the one libmagic cookie; open_magic creates it and close_magic frees it.
struct MirnMagic {
  magic_t cookie;
};

namespace {

constexpr int kMimeFlags = MAGIC_MIME_TYPE | MAGIC_SYMLINK | MAGIC_ERROR;
constexpr int kDescriptionFlags = MAGIC_SYMLINK | MAGIC_ERROR;

// The cookie opens with the MIME flags and loads the default database; a failed load closes it
// again before returning nullptr.
MirnMagic* open_magic() {
  const magic_t cookie = ::magic_open(kMimeFlags);
  if (!cookie) return nullptr;
  if (::magic_load(cookie, nullptr) != 0) {
    ::magic_close(cookie);
    return nullptr;
  }
  return new MirnMagic{cookie};
}

const char* ask(MirnMagic* magic, const char* path, int query) {
  // The flags are reset on every call because the one cookie serves both kinds of query; any query
  // other than MIRN_MAGIC_DESCRIPTION asks for the MIME type.
  if (::magic_setflags(magic->cookie, query == MIRN_MAGIC_DESCRIPTION ? kDescriptionFlags : kMimeFlags) != 0)
    return nullptr;
  return ::magic_file(magic->cookie, path);
}

void close_magic(MirnMagic* magic) {
  if (!magic) return;
  ::magic_close(magic->cookie);
  delete magic;
}

constexpr MirnMagicApi kApi = {MIRN_MAGIC_ABI, open_magic, ask, close_magic};

}  // namespace

// C linkage and default visibility let the engine find this entry by name after loading the
// module; the table it returns is static.
extern "C" __attribute__((visibility("default"))) const MirnMagicApi* mirn_magic_module(void) { return &kApi; }
