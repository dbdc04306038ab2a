// Small shared pieces of the bundle's tar reader and writer, which reach
// the archive library through the tar module.
#pragma once

#include <locale.h>

#include <exception>
#include <memory>
#include <string>

#include "concierge/tar_module.h"

namespace mirn::concierge {

// The tar module's interface, opened at the first call; nullptr when it
// cannot be had, with "archive support not available (<reason>)" in *reason.
const MirnTarApi* tar_module(std::string* reason);

struct TarFree {
  void operator()(MirnTar* tar) const { tar_module(nullptr)->free(tar); }
};
using Tar = std::unique_ptr<MirnTar, TarFree>;

// The library's last message about tar.
std::string tar_message(MirnTar* tar);

// Exceptions cannot cross the module's C callbacks: the callback keeps the
// first one here, returns a failure, and the caller rethrows it.
struct CallbackError {
  std::exception_ptr error;
  void rethrow_if_any() const {
    if (error) std::rethrow_exception(error);
  }
};

// libarchive converts names through the current locale; under "C" it fails
// on every byte above 0x7F. For the lifetime of this object the thread reads
// names as UTF-8, and names that are not UTF-8 keep their bytes.
class Utf8Names {
 public:
  Utf8Names() : utf8_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
    if (utf8_) previous_ = ::uselocale(utf8_);
  }
  ~Utf8Names() {
    if (!utf8_) return;
    ::uselocale(previous_);
    ::freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = nullptr;
};

}  // namespace mirn::concierge
