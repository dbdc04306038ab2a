// Archives made member by member with libarchive's writer, for tests that
// need what the engine itself never writes.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace mirn::concierge::testing {

struct Member {
  std::string name;
  mode_t type = AE_IFREG;
  std::string data;  // file content, or the link target for links
  bool hard_link = false;
  mode_t perm = 0644;
};

enum class Filter { kNone, kGzip, kBzip2, kXz };

inline archive* pax_writer() {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  return a;
}

// Opens a writer (filters added) so that it appends to out.
inline void open_into(archive* a, std::string& out) {
  archive_write_open2(
      a, &out, nullptr,
      [](archive*, void* o, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(o)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr, nullptr);
}

inline std::string crafted_tar(const std::vector<Member>& members, Filter filter = Filter::kNone) {
  std::string out;
  archive* a = pax_writer();
  if (filter == Filter::kGzip) archive_write_add_filter_gzip(a);
  if (filter == Filter::kBzip2) archive_write_add_filter_bzip2(a);
  if (filter == Filter::kXz) archive_write_add_filter_xz(a);
  open_into(a, out);
  for (const Member& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, m.name.c_str());
    archive_entry_set_perm(e, m.perm);
    if (m.hard_link) {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_copy_hardlink(e, m.data.c_str());
    } else {
      archive_entry_set_filetype(e, m.type);
      if (m.type == AE_IFLNK) archive_entry_copy_symlink(e, m.data.c_str());
      if (m.type == AE_IFREG) archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
    }
    archive_write_header(a, e);
    if (m.type == AE_IFREG && !m.hard_link) archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// The archive with the header of member `name` given another type byte and
// its checksum made anew: for types that the writer never writes.
inline std::string retyped(std::string tar, const std::string& name, char typeflag) {
  constexpr std::size_t kBlock = 512, kChecksum = 148, kType = 156;
  for (std::size_t at = 0; at + kBlock <= tar.size(); at += kBlock) {
    if (tar.compare(at, name.size() + 1, std::string(name) + '\0') != 0) continue;
    tar[at + kType] = typeflag;
    std::memset(&tar[at + kChecksum], ' ', 8);
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += static_cast<unsigned char>(tar[at + i]);
    std::snprintf(&tar[at + kChecksum], 8, "%06o", sum);
    tar[at + kChecksum + 7] = ' ';
    break;
  }
  return tar;
}

// The members of an archive, as far as it can be read, under one top folder:
// so that archives of loose files reach the member rules too.
inline std::string rewrapped(const std::string& tar, const std::string& top) {
  std::string out;
  archive* in = archive_read_new();
  archive_read_support_format_tar(in);
  archive_read_support_filter_all(in);
  archive_read_open_memory(in, tar.data(), tar.size());
  archive* a = pax_writer();
  open_into(a, out);
  archive_entry* e = nullptr;
  while (archive_read_next_header(in, &e) >= ARCHIVE_WARN) {
    const char* name = archive_entry_pathname(e);
    archive_entry_copy_pathname(e, (top + "/" + (name ? name : "")).c_str());
    if (const char* link = archive_entry_hardlink(e)) archive_entry_copy_hardlink(e, (top + "/" + link).c_str());
    // Huge (sparse) members keep their headers only.
    const bool huge = archive_entry_size(e) > (1 << 20);
    if (huge) archive_entry_set_size(e, 0);
    if (archive_write_header(a, e) < ARCHIVE_WARN) break;
    if (huge) continue;
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (archive_read_data_block(in, &buf, &size, &offset) == ARCHIVE_OK) archive_write_data(a, buf, size);
  }
  archive_write_close(a);
  archive_write_free(a);
  archive_read_free(in);
  return out;
}

}  // namespace mirn::concierge::testing
