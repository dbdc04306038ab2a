/*
 * Opens the tar module once per process and hands out its function table, keeping the reason why
 * it could not be opened.
 */
#include "concierge/archive_util.h"

#include "common/module.h"

namespace mirn::concierge {

const MirnTarApi* tar_module(std::string* reason) {
  static std::string failure;
  // The lambda runs only on the first call; later calls reuse its result and the failure text it
  // left.
  static const MirnTarApi* api = []() -> const MirnTarApi* {
    auto entry = reinterpret_cast<MirnTarEntry>(module::symbol(MIRN_TAR_MODULE_FILE, MIRN_TAR_ENTRY, &failure));
    if (!entry) return nullptr;
    const MirnTarApi* found = entry();
    if (!found || found->abi != MIRN_TAR_ABI) {
      failure = std::string(MIRN_TAR_MODULE_FILE) + ": interface version differs";
      return nullptr;
    }
    return found;
  }();
  if (!api && reason) *reason = "archive support not available (" + failure + ")";
  return api;
}

std::string tar_message(MirnTar* tar) {
  // A non-null tar was made through the module, so the table is taken to be loaded here.
  const char* m = tar ? tar_module(nullptr)->error(tar) : nullptr;
  return m ? m : "unknown archive error";
}

}  // namespace mirn::concierge
