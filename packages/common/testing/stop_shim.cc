// A library that tests preload into a real mirn to stop it at one point of
// its work, so that a test can kill it there, as a crash at that very point
// would, or let it go on. The first rename whose destination path holds the
// text of MIRN_STOP_RENAME_TO stops the process with SIGSTOP, after the
// rename, or before it when MIRN_STOP_WHEN is "before". Nothing of it is in
// the engine: only a test that preloads it can stop a run.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

bool stop_shim_spent = false;

// Whether this rename is the one to stop at, and (in before) on which side.
bool stop_shim_matches(const char* to, bool* before) {
  if (stop_shim_spent || to == nullptr) return false;
  const char* wanted = std::getenv("MIRN_STOP_RENAME_TO");
  if (wanted == nullptr || *wanted == '\0' || std::strstr(to, wanted) == nullptr) return false;
  const char* when = std::getenv("MIRN_STOP_WHEN");
  *before = when != nullptr && std::strcmp(when, "before") == 0;
  stop_shim_spent = true;
  return true;
}

void stop_shim_halt() {
  const int saved = errno;
  std::raise(SIGSTOP);
  errno = saved;
}

template <class Fn>
Fn stop_shim_next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// Makes the call, stopping before or after it when it is the one.
template <class Call>
int stop_shim_around(const char* to, const Call& call) {
  bool before = false;
  const bool stop = stop_shim_matches(to, &before);
  if (stop && before) stop_shim_halt();
  const int result = call();
  if (stop && !before) stop_shim_halt();
  return result;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = stop_shim_next<int (*)(const char*, const char*)>("rename");
  return stop_shim_around(to, [&] { return real(from, to); });
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  static const auto real = stop_shim_next<int (*)(int, const char*, int, const char*)>("renameat");
  return stop_shim_around(to, [&] { return real(from_dir, from, to_dir, to); });
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) noexcept {
  static const auto real = stop_shim_next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return stop_shim_around(to, [&] { return real(from_dir, from, to_dir, to, flags); });
}
