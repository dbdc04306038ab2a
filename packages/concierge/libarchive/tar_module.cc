// The engine's tar module: libarchive's reader and pax writer behind the
// plain C table of concierge/tar_module.h. The engine decides what to do
// with every member; this file only moves fields and bytes across.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <new>

#include "concierge/tar_module.h"

static_assert(AE_IFREG == S_IFREG && AE_IFDIR == S_IFDIR && AE_IFLNK == S_IFLNK && AE_IFCHR == S_IFCHR &&
              AE_IFBLK == S_IFBLK && AE_IFIFO == S_IFIFO && AE_IFSOCK == S_IFSOCK);

struct MirnTar {
  archive* a = nullptr;
  bool writer = false;
  MirnTarPull pull = nullptr;
  MirnTarPush push = nullptr;
  void* context = nullptr;
};

namespace {

la_ssize_t on_read(archive*, void* self, const void** buf) {
  auto* tar = static_cast<MirnTar*>(self);
  return static_cast<la_ssize_t>(tar->pull(tar->context, buf));
}

la_ssize_t on_write(archive*, void* self, const void* buf, size_t n) {
  auto* tar = static_cast<MirnTar*>(self);
  return static_cast<la_ssize_t>(tar->push(tar->context, buf, n));
}

int status_of(int r) {
  if (r == ARCHIVE_EOF) return MIRN_TAR_EOF;
  return r < ARCHIVE_WARN ? MIRN_TAR_FAILED : MIRN_TAR_OK;
}

int read_open(MirnTarPull pull, void* context, MirnTar** out) {
  *out = nullptr;
  auto* tar = new (std::nothrow) MirnTar;
  if (!tar) return MIRN_TAR_NO_SUPPORT;
  tar->pull = pull;
  tar->context = context;
  tar->a = archive_read_new();
  *out = tar;
  archive* a = tar->a;
  // Built-in decompressors only: ARCHIVE_WARN would mean an outside program.
  if (!a || archive_read_support_format_tar(a) != ARCHIVE_OK || archive_read_support_filter_none(a) != ARCHIVE_OK ||
      archive_read_support_filter_gzip(a) != ARCHIVE_OK || archive_read_support_filter_bzip2(a) != ARCHIVE_OK ||
      archive_read_support_filter_xz(a) != ARCHIVE_OK)
    return MIRN_TAR_NO_SUPPORT;
  return archive_read_open2(a, tar, nullptr, on_read, nullptr, nullptr) == ARCHIVE_OK ? MIRN_TAR_OK : MIRN_TAR_FAILED;
}

int read_next(MirnTar* tar, MirnTarMember* member) {
  archive_entry* e = nullptr;
  const int status = status_of(archive_read_next_header(tar->a, &e));
  if (status != MIRN_TAR_OK) return status;
  const char* name = archive_entry_pathname(e);
  member->name = name ? name : archive_entry_pathname_utf8(e);
  member->hard_link = archive_entry_hardlink(e);
  member->symlink = archive_entry_symlink(e);
  member->type = archive_entry_filetype(e);
  member->perm = archive_entry_perm(e);
  member->sparse = archive_entry_sparse_count(e) > 0;
  member->mtime_set = archive_entry_mtime_is_set(e);
  member->mtime = archive_entry_mtime(e);
  member->mtime_nsec = archive_entry_mtime_nsec(e);
  return MIRN_TAR_OK;
}

int read_block(MirnTar* tar, const void** data, std::size_t* size, std::int64_t* offset) {
  la_int64_t at = 0;
  const int status = status_of(archive_read_data_block(tar->a, data, size, &at));
  *offset = at;
  return status;
}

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
  return archive_write_data(tar->a, data, size) < 0 ? MIRN_TAR_FAILED : MIRN_TAR_OK;
}

int write_close(MirnTar* tar) { return archive_write_close(tar->a) == ARCHIVE_OK ? MIRN_TAR_OK : MIRN_TAR_FAILED; }

const char* error(MirnTar* tar) { return tar && tar->a ? archive_error_string(tar->a) : nullptr; }

void free_tar(MirnTar* tar) {
  if (!tar) return;
  if (tar->a) {
    if (tar->writer) {
      archive_write_free(tar->a);
    } else {
      archive_read_free(tar->a);
    }
  }
  delete tar;
}

constexpr MirnTarApi kApi = {MIRN_TAR_ABI, read_open,  read_next,   read_block, write_open,
                             write_header, write_data, write_close, error,      free_tar};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MirnTarApi* mirn_tar_module(void) { return &kApi; }
