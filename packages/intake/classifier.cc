/*
 * Labels files with a short name, a MIME type and a group, using libmagic through a loadable
 * module. identify asks for a MIME type, maps it through a table or from its subtype, and only for
 * unknown or generic-text answers asks again for libmagic's description to fill the raw guess. One
 * process-wide Magic, opened on first use with standard error silenced, holds the module's handle;
 * if the module or its database cannot be loaded, available() is false and identify returns
 * nothing.
 */
#include "intake/classifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "common/module.h"
#include "intake/magic_module.h"

namespace mirn::intake::classifier {
namespace {

// key is matched exactly in the MIME table and as a prefix in the description table; an empty
// mime_type means the queried type is kept.
struct Entry {
  std::string_view key;  // MIME type, or the start of a description
  std::string_view label;
  std::string_view mime_type;
  std::string_view group;
};

// MIME types whose label or group the gate cares about, or whose libmagic
// name reads badly. Others are named after their subtype.
constexpr Entry kByMime[] = {
    {"application/octet-stream", "unknown", "application/octet-stream", "unknown"},
    {"text/plain", "generic_text", "text/plain", "text"},
    {"inode/x-empty", "empty", "inode/x-empty", "inode"},
    // Executables.
    {"application/x-dosexec", "pebin", "", "executable"},
    {"application/vnd.microsoft.portable-executable", "pebin", "", "executable"},
    {"application/x-msdownload", "pebin", "", "executable"},
    {"application/x-executable", "elf", "", "executable"},
    {"application/x-pie-executable", "elf", "", "executable"},
    {"application/x-sharedlib", "elf", "", "executable"},
    {"application/x-object", "elf", "", "executable"},
    {"application/x-coredump", "elf", "", "executable"},
    {"application/x-mach-binary", "macho", "", "executable"},
    {"application/x-java-applet", "java", "", "executable"},
    {"application/x-bytecode.python", "pythonbytecode", "", "executable"},
    {"application/wasm", "wasm", "", "executable"},
    {"text/x-shellscript", "shellscript", "", "code"},
    {"application/x-shellscript", "shellscript", "", "code"},
    {"text/x-script.python", "python", "", "code"},
    // Archives and compressed data.
    {"application/zip", "zip", "", "archive"},
    {"application/gzip", "gzip", "", "archive"},
    {"application/x-gzip", "gzip", "", "archive"},
    {"application/x-xz", "xz", "", "archive"},
    {"application/x-tar", "tar", "", "archive"},
    {"application/x-rar", "rar", "", "archive"},
    {"application/vnd.rar", "rar", "", "archive"},
    {"application/x-7z-compressed", "7zip", "", "archive"},
    {"application/vnd.ms-cab-compressed", "cab", "", "archive"},
    {"application/x-iso9660-image", "iso", "", "archive"},
    {"application/x-apple-diskimage", "dmg", "", "archive"},
    {"application/x-bzip2", "bzip2", "", "archive"},
    {"application/zstd", "zstd", "", "archive"},
    {"application/x-lzma", "lzma", "", "archive"},
    {"application/x-lzip", "lzip", "", "archive"},
    {"application/x-lz4", "lz4", "", "archive"},
    {"application/x-compress", "compress", "", "archive"},
    {"application/x-cpio", "cpio", "", "archive"},
    {"application/x-archive", "ar", "", "archive"},
    {"application/x-rpm", "rpm", "", "archive"},
    {"application/vnd.debian.binary-package", "deb", "", "archive"},
    {"application/java-archive", "jar", "", "archive"},
    {"application/x-java-archive", "jar", "", "archive"},
    {"application/vnd.android.package-archive", "apk", "", "archive"},
    {"application/x-msi", "msi", "", "archive"},
    {"application/x-ole-storage", "ole", "", "archive"},
    // Documents.
    {"application/pdf", "pdf", "", "document"},
    {"application/msword", "doc", "", "document"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx", "", "document"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", "", "document"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx", "", "document"},
    {"application/vnd.oasis.opendocument.text", "odt", "", "document"},
    {"application/vnd.oasis.opendocument.spreadsheet", "ods", "", "document"},
    {"application/epub+zip", "epub", "", "document"},
    {"text/rtf", "rtf", "", "document"},
    {"application/json", "json", "", "text"},
};

// Descriptions that name a format libmagic's MIME answer leaves generic.
constexpr Entry kByDescription[] = {
    {"ELF", "elf", "application/x-executable", "executable"},
    {"Mach-O", "macho", "application/x-mach-binary", "executable"},
    {"PE32", "pebin", "application/x-dosexec", "executable"},
    {"MS-DOS executable", "pebin", "application/x-dosexec", "executable"},
    {"compiled Java class", "java", "application/x-java-applet", "executable"},
    {"Dalvik dex file", "dex", "application/x-dex", "executable"},
    {"Microsoft Cabinet archive", "cab", "application/vnd.ms-cab-compressed", "archive"},
    {"Zip archive", "zip", "application/zip", "archive"},
    {"gzip compressed", "gzip", "application/gzip", "archive"},
    {"XZ compressed", "xz", "application/x-xz", "archive"},
    {"POSIX tar archive", "tar", "application/x-tar", "archive"},
    {"RAR archive", "rar", "application/x-rar", "archive"},
    {"7-zip archive", "7zip", "application/x-7z-compressed", "archive"},
    {"ISO 9660", "iso", "application/x-iso9660-image", "archive"},
};

Label label_of(const Entry& e, std::string_view mime_type) {
  // A MIME entry keeps the type asked about; description entries are passed "" and so carry their
  // own type.
  return Label{std::string(e.label), std::string(e.mime_type.empty() ? mime_type : e.mime_type), std::string(e.group)};
}

// Unlisted types keep libmagic's name: image/x-xcf is "xcf" in group "image".
Label label_from_subtype(std::string_view mime_type) {
  // With no slash, both top and sub are the whole string.
  const auto slash = mime_type.find('/');
  const std::string_view top = mime_type.substr(0, slash);
  std::string_view sub = slash == std::string_view::npos ? mime_type : mime_type.substr(slash + 1);
  // "x-" is checked before "vnd.", so "image/x-vnd.foo" ends as "foo" while "image/vnd.x-foo" ends
  // as "x-foo".
  for (std::string_view prefix : {"x-", "vnd."}) {
    if (sub.starts_with(prefix)) sub.remove_prefix(prefix.size());
  }
  // A top level outside the list gives group "unknown": "chemical/x-pdb" becomes label "pdb" in
  // group "unknown".
  std::string group = "unknown";
  for (std::string_view known : {"application", "audio", "font", "image", "inode", "text", "video"}) {
    if (top == known) group = std::string(known);
  }
  // An empty subtype, as in "text/", gives label "unknown".
  return Label{std::string(sub.empty() ? "unknown" : sub), std::string(mime_type), group};
}

Label from_mime(std::string_view mime_type) {
  for (const Entry& e : kByMime) {
    if (e.key == mime_type) return label_of(e, mime_type);
  }
  return label_from_subtype(mime_type);
}

std::optional<Label> from_description(std::string_view description) {
  for (const Entry& e : kByDescription) {
    // The first prefix match wins, so table order counts; "PE32" also matches descriptions that
    // begin "PE32+".
    if (description.starts_with(e.key)) return label_of(e, "");
  }
  return std::nullopt;
}

// Standard error goes to /dev/null while it lives: libmagic may print
// warnings about its database there.
class QuietStderr {
 public:
  QuietStderr() {
    // Flushing first keeps output buffered before the redirect going to the real standard error.
    std::fflush(stderr);
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The redirect happens only if both descriptors were obtained; otherwise standard error is
    // left as it was.
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    // Nothing was saved, so there is nothing to restore.
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// The module's interface, or nullptr when it cannot be loaded: then the
// classifier is unavailable, as on a system without libmagic.
const MirnMagicApi* magic_api() {
  // Looked up once per process; a failed lookup is cached as nullptr too.
  static const MirnMagicApi* api = []() -> const MirnMagicApi* {
    auto entry = reinterpret_cast<MirnMagicEntry>(module::symbol(MIRN_MAGIC_MODULE_FILE, MIRN_MAGIC_ENTRY, nullptr));
    const MirnMagicApi* found = entry ? entry() : nullptr;
    // A module built for another ABI is treated as missing.
    return found && found->abi == MIRN_MAGIC_ABI ? found : nullptr;
  }();
  return api;
}

class Magic {
 public:
  Magic() : api_(magic_api()) {
    if (!api_) return;
    const QuietStderr quiet;
    // A failed open leaves the cookie null, so loaded() reports false.
    cookie_ = api_->open();
  }
  ~Magic() {
    if (cookie_) api_->close(cookie_);
  }
  Magic(const Magic&) = delete;
  Magic& operator=(const Magic&) = delete;

  bool loaded() const { return cookie_ != nullptr; }

  std::optional<std::string> ask(const std::filesystem::path& path, MirnMagicQuery query) const {
    const QuietStderr quiet;
    // Only reached after available() is true, so the cookie is open; the answer is copied into a
    // string straight away.
    const char* answer = api_->ask(cookie_, path.c_str(), query);
    if (!answer) return std::nullopt;
    return std::string(answer);
  }

 private:
  const MirnMagicApi* api_;
  MirnMagic* cookie_ = nullptr;
};

const Magic& magic() {
  // Built on first call and shared by every caller for the rest of the process.
  static const Magic instance;
  return instance;
}

}  // namespace

bool available() { return magic().loaded(); }

std::optional<Prediction> identify(const std::filesystem::path& path) {
  if (!available()) return std::nullopt;
  const std::optional<std::string> mime_type = magic().ask(path, MIRN_MAGIC_MIME_TYPE);
  // A query that gets no answer yields no prediction at all.
  if (!mime_type) return std::nullopt;
  Prediction prediction{from_mime(*mime_type), std::nullopt};
  // Only generic answers trigger the second query; raw stays empty otherwise, and also when no
  // description prefix matches.
  if (prediction.output.label == "unknown" || prediction.output.label == "generic_text") {
    if (const auto description = magic().ask(path, MIRN_MAGIC_DESCRIPTION))
      prediction.raw = from_description(*description);
  }
  return prediction;
}

}  // namespace mirn::intake::classifier
