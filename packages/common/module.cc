/*
 * Opens shared libraries from lib/mirn, two directories above the executable's own, and looks up
 * symbols in them. open_once keeps one entry per file name in a function-local map, holding the
 * handle or the reason it failed. A failed open is therefore remembered and reported again without
 * retrying. symbol reports either reason through the optional out-parameter.
 */
#include "common/module.h"

#include <dlfcn.h>

#include <map>

#include "common/paths.h"

namespace mirn::module {
namespace {

struct Opened {
  void* handle = nullptr;
  std::string error;
};

Opened& open_once(std::string_view file) {
  static std::map<std::string, Opened, std::less<>> opened;
  // std::less<> lets a string_view find an entry without building a string.
  if (auto it = opened.find(file); it != opened.end()) return it->second;
  // The entry is inserted before dlopen, so a failure is cached along with a success.
  Opened& entry = opened[std::string(file)];
  const std::filesystem::path path = module_path(file);
  // Local binding: a module's libraries never satisfy the engine's symbols.
  entry.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!entry.handle) {
    const char* why = dlerror();
    entry.error = why ? why : path.string() + ": cannot be opened";
  }
  return entry;
}

}  // namespace

std::filesystem::path module_path(std::string_view file) {
  // For example, /opt/x/bin/tool with "m.so" gives /opt/x/lib/mirn/m.so.
  return paths::executable().parent_path().parent_path() / "lib" / "mirn" / std::string(file);
}

void* symbol(std::string_view file, const char* name, std::string* reason) {
  Opened& module = open_once(file);
  if (!module.handle) {
    if (reason) *reason = module.error;
    return nullptr;
  }
  // Clears any earlier error, so the dlerror read after dlsym belongs to this lookup.
  dlerror();
  void* found = dlsym(module.handle, name);
  if (!found && reason) {
    const char* why = dlerror();
    *reason = why ? why : std::string(name) + ": no such symbol";
  }
  return found;
}

}  // namespace mirn::module
