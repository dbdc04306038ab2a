// The engine's tar module: libarchive's reader and pax writer behind the
// plain C table of concierge/tar_module.h. The engine decides what to do
// with every member; this file only moves fields and bytes across.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "concierge/tar_module.h"

// These checks let file type values pass unchanged between stat mode bits and libarchive in
// read_next and write_header.
static_assert(AE_IFREG == S_IFREG && AE_IFDIR == S_IFDIR && AE_IFLNK == S_IFLNK && AE_IFCHR == S_IFCHR &&
              AE_IFBLK == S_IFBLK && AE_IFIFO == S_IFIFO && AE_IFSOCK == S_IFSOCK);

// A reader is two: `raw` undoes the compression, and `a` reads tar from
// what raw hands out, so that the decompressed bytes pass through here and a
// member's own header block can be read back.
struct MirnTar {
  // The tar reader or the pax writer.
  archive* a = nullptr;
  // The decompressor, which only readers have.
  archive* raw = nullptr;
  // Chooses which libarchive free call free_tar uses for a.
  bool writer = false;
  MirnTarPull pull = nullptr;
  MirnTarPush push = nullptr;
  void* context = nullptr;
  // Makes error() report raw's message instead of a's.
  bool raw_failed = false;
  // Set once raw reaches its end; from then on on_read_plain returns 0.
  bool raw_done = false;
  // Decompressed bytes from offset kept_from on: what the tar reader has not
  // consumed yet, and the block before it.
  std::string kept;
  std::int64_t kept_from = 0;
};

namespace {

// Tar block size. The header offsets below follow the standard tar header layout, where the
// checksum field is 8 bytes.
constexpr std::int64_t kBlock = 512;
constexpr std::size_t kTypeflagAt = 156;
constexpr std::size_t kChecksumAt = 148;

// Hands the compressed stream from pull to raw; pull's count, or negative result, goes to
// libarchive unchanged.
la_ssize_t on_read(archive*, void* self, const void** buf) {
  auto* tar = static_cast<MirnTar*>(self);
  return static_cast<la_ssize_t>(tar->pull(tar->context, buf));
}

// Feeds the tar reader from the decompressor.
la_ssize_t on_read_plain(archive*, void* self, const void** buf) {
  auto* tar = static_cast<MirnTar*>(self);
  if (tar->raw_done) return 0;
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  const int r = archive_read_data_block(tar->raw, &block, &size, &offset);
  if (r == ARCHIVE_EOF) {
    tar->raw_done = true;
    return 0;
  }
  if (r < ARCHIVE_WARN) {
    tar->raw_failed = true;
    return -1;
  }
  // archive_filter_bytes(a, 0) is how far the tar reader has read in the decompressed stream. One
  // block before that is kept so that last_typeflag can reread the last header. For example, with
  // 1536 bytes read and kept_from 0, the first 1024 kept bytes are dropped and kept_from becomes
  // 1024. The min guards against kept being shorter than the drop.
  const std::int64_t keep_from = archive_filter_bytes(tar->a, 0) - kBlock;
  if (keep_from > tar->kept_from) {
    const auto drop = static_cast<std::size_t>(keep_from - tar->kept_from);
    tar->kept.erase(0, std::min(drop, tar->kept.size()));
    tar->kept_from = keep_from;
  }
  // raw's own buffer is handed to the tar reader as is; kept holds a copy.
  tar->kept.append(static_cast<const char*>(block), size);
  *buf = block;
  return static_cast<la_ssize_t>(size);
}

la_ssize_t on_write(archive*, void* self, const void* buf, size_t n) {
  auto* tar = static_cast<MirnTar*>(self);
  return static_cast<la_ssize_t>(tar->push(tar->context, buf, n));
}

// ARCHIVE_WARN counts as success; only FAILED and FATAL fail.
int status_of(int r) {
  if (r == ARCHIVE_EOF) return MIRN_TAR_EOF;
  return r < ARCHIVE_WARN ? MIRN_TAR_FAILED : MIRN_TAR_OK;
}

// *out is set before anything can fail, so the caller frees a half-built reader with free_tar. An
// allocation failure reports NO_SUPPORT.
int read_open(MirnTarPull pull, void* context, MirnTar** out) {
  *out = nullptr;
  auto* tar = new (std::nothrow) MirnTar;
  if (!tar) return MIRN_TAR_NO_SUPPORT;
  tar->pull = pull;
  tar->context = context;
  tar->raw = archive_read_new();
  tar->a = archive_read_new();
  *out = tar;
  archive* raw = tar->raw;
  archive* a = tar->a;
  // Built-in decompressors only: ARCHIVE_WARN would mean an outside program.
  if (!raw || !a || archive_read_support_format_raw(raw) != ARCHIVE_OK ||
      archive_read_support_filter_none(raw) != ARCHIVE_OK || archive_read_support_filter_gzip(raw) != ARCHIVE_OK ||
      archive_read_support_filter_bzip2(raw) != ARCHIVE_OK || archive_read_support_filter_xz(raw) != ARCHIVE_OK ||
      archive_read_support_format_tar(a) != ARCHIVE_OK || archive_read_support_filter_none(a) != ARCHIVE_OK)
    return MIRN_TAR_NO_SUPPORT;
  archive_entry* whole = nullptr;
  // raw reads the compressed bytes through on_read.
  if (archive_read_open2(raw, tar, nullptr, on_read, nullptr, nullptr) != ARCHIVE_OK) {
    tar->raw_failed = true;
    return MIRN_TAR_FAILED;
  }
  // The raw format makes the whole stream one entry; an empty stream has none.
  const int r = archive_read_next_header(raw, &whole);
  // With an empty stream the tar reader gets an immediate end from on_read_plain.
  if (r == ARCHIVE_EOF) {
    tar->raw_done = true;
  } else if (r < ARCHIVE_WARN) {
    tar->raw_failed = true;
    return MIRN_TAR_FAILED;
  }
  return archive_read_open2(a, tar, nullptr, on_read_plain, nullptr, nullptr) == ARCHIVE_OK ? MIRN_TAR_OK
                                                                                            : MIRN_TAR_FAILED;
}

// The type byte of the header block that the tar reader consumed last, when
// that block is still kept and is a tar header (its checksum holds).
int last_typeflag(const MirnTar* tar) {
  // Where the 512 bytes just before the reader's position start in kept. For example, with 2048
  // bytes read and kept_from 1024, start is 512. It returns -1 when the block is not fully kept.
  const std::int64_t start = archive_filter_bytes(tar->a, 0) - kBlock - tar->kept_from;
  if (start < 0 || static_cast<std::size_t>(start + kBlock) > tar->kept.size()) return -1;
  const auto* h = reinterpret_cast<const unsigned char*>(tar->kept.data() + start);
  // The checksum adds all 512 bytes, with the 8 checksum bytes counted as spaces.
  unsigned long sum = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kBlock); ++i)
    sum += i >= kChecksumAt && i < kChecksumAt + 8 ? ' ' : h[i];
  unsigned long stored = 0;
  // The stored value is octal: leading spaces are skipped, and reading stops at the first byte
  // that is not 0-7 or at the field's end.
  std::size_t i = kChecksumAt;
  while (i < kChecksumAt + 8 && h[i] == ' ') ++i;
  for (; i < kChecksumAt + 8 && h[i] >= '0' && h[i] <= '7'; ++i) stored = stored * 8 + (h[i] - '0');
  return stored == sum ? h[kTypeflagAt] : -1;
}

// typeflag must be taken right after the header is read. read_block moves the reader on, and the
// kept block would no longer be the header.
int read_next(MirnTar* tar, MirnTarMember* member) {
  archive_entry* e = nullptr;
  const int status = status_of(archive_read_next_header(tar->a, &e));
  if (status != MIRN_TAR_OK) return status;
  const char* name = archive_entry_pathname(e);
  // Falls back to the UTF-8 form when the pathname cannot be given in the current locale.
  member->name = name ? name : archive_entry_pathname_utf8(e);
  member->hard_link = archive_entry_hardlink(e);
  member->symlink = archive_entry_symlink(e);
  member->type = archive_entry_filetype(e);
  member->typeflag = last_typeflag(tar);
  member->perm = archive_entry_perm(e);
  // The member counts as sparse when libarchive reports any sparse regions.
  member->sparse = archive_entry_sparse_count(e) > 0;
  member->mtime_set = archive_entry_mtime_is_set(e);
  member->mtime = archive_entry_mtime(e);
  member->mtime_nsec = archive_entry_mtime_nsec(e);
  return MIRN_TAR_OK;
}

// offset is where the block goes within the member, so holes in sparse members show up as gaps.
int read_block(MirnTar* tar, const void** data, std::size_t* size, std::int64_t* offset) {
  la_int64_t at = 0;
  const int status = status_of(archive_read_data_block(tar->a, data, size, &at));
  *offset = at;
  return status;
}

// Unlike read_open, an allocation failure here reports FAILED. pax_restricted writes ustar headers
// and adds pax records only when a field needs them.
int write_open(MirnTarPush push, void* context, MirnTar** out) {
  *out = nullptr;
  auto* tar = new (std::nothrow) MirnTar;
  if (!tar) return MIRN_TAR_FAILED;
  tar->writer = true;
  tar->push = push;
  tar->context = context;
  tar->a = archive_write_new();
  *out = tar;
  if (!tar->a || archive_write_set_format_pax_restricted(tar->a) != ARCHIVE_OK ||
      archive_write_open2(tar->a, tar, nullptr, on_write, nullptr, nullptr) != ARCHIVE_OK)
    return MIRN_TAR_FAILED;
  return MIRN_TAR_OK;
}

// The entry copies every string, so the caller's buffers need only last through this call. The
// entry is freed whatever the write returns.
int write_header(MirnTar* tar, const MirnTarHeader* h) {
  archive_entry* e = archive_entry_new();
  if (!e) return MIRN_TAR_FAILED;
  archive_entry_copy_pathname(e, h->name);
  archive_entry_set_filetype(e, h->type);
  archive_entry_set_perm(e, h->perm);
  archive_entry_set_mtime(e, h->mtime, h->mtime_nsec);
  archive_entry_set_uid(e, h->uid);
  archive_entry_set_gid(e, h->gid);
  if (h->uname) archive_entry_copy_uname(e, h->uname);
  if (h->gname) archive_entry_copy_gname(e, h->gname);
  archive_entry_set_size(e, h->size);
  const int r = archive_write_header(tar->a, e);
  archive_entry_free(e);
  return r < ARCHIVE_WARN ? MIRN_TAR_FAILED : MIRN_TAR_OK;
}

int write_data(MirnTar* tar, const void* data, std::size_t size) {
  // archive_write_data returns bytes written, or a negative value on failure.
  return archive_write_data(tar->a, data, size) < 0 ? MIRN_TAR_FAILED : MIRN_TAR_OK;
}

// Here only ARCHIVE_OK succeeds; a warning on close fails.
int write_close(MirnTar* tar) { return archive_write_close(tar->a) == ARCHIVE_OK ? MIRN_TAR_OK : MIRN_TAR_FAILED; }

// A null handle gives null. After a decompression failure, raw's message is the one that explains
// it.
const char* error(MirnTar* tar) {
  if (!tar) return nullptr;
  if (tar->raw_failed && tar->raw) return archive_error_string(tar->raw);
  return tar->a ? archive_error_string(tar->a) : nullptr;
}

void free_tar(MirnTar* tar) {
  if (!tar) return;
  if (tar->a) {
    if (tar->writer) {
      archive_write_free(tar->a);
    } else {
      archive_read_free(tar->a);
    }
  }
  if (tar->raw) archive_read_free(tar->raw);
  delete tar;
}

// The initializer is positional, so this order must follow MirnTarApi's member order.
constexpr MirnTarApi kApi = {MIRN_TAR_ABI, read_open,  read_next,   read_block, write_open,
                             write_header, write_data, write_close, error,      free_tar};

}  // namespace

// The one exported symbol; it returns the address of the static table.
extern "C" __attribute__((visibility("default"))) const MirnTarApi* mirn_tar_module(void) { return &kApi; }
