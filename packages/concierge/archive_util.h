// Small shared pieces of the libarchive readers and writers.
#pragma once

#include <archive.h>
#include <locale.h>

#include <exception>
#include <memory>
#include <string>

namespace mirn::concierge {

struct ArchiveWriteFree {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteFree>;
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;

// Exceptions cannot cross libarchive's C callbacks: the callback keeps the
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

inline std::string archive_message(archive* a) {
  const char* m = archive_error_string(a);
  return m ? m : "unknown archive error";
}

}  // namespace mirn::concierge
