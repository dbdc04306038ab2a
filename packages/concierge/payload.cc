/*
 * Streams a project folder as a tar archive through the tar module's function table. TarWriter
 * loads the module and opens a writer whose push callback forwards each chunk to the sink. run
 * then walks the folder from directory fds, adds RETENTION.md last and closes the archive. An
 * exception from the sink is caught in on_write and kept in callback_. fail rethrows it in
 * preference to the archive's own message.
 */
#include "concierge/payload.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "common/errors.h"
#include "common/project.h"
#include "concierge/archive_util.h"
#include "concierge/errors.h"
#include "concierge/files.h"

namespace mirn::concierge {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// Names of owners and groups, looked up once per id.
class Names {
 public:
  // try_emplace stores an empty name first, so an id whose lookup fails, or that has no entry,
  // stays "" and is not looked up again. The returned reference stays valid because std::map nodes
  // do not move.
  const std::string& user(uid_t uid) {
    auto [it, fresh] = users_.try_emplace(uid);
    if (fresh) {
      passwd pw{}, *found = nullptr;
      char buf[4096];
      if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) it->second = found->pw_name;
    }
    return it->second;
  }
  const std::string& group(gid_t gid) {
    auto [it, fresh] = groups_.try_emplace(gid);
    if (fresh) {
      group_t gr{}, *found = nullptr;
      char buf[4096];
      if (::getgrgid_r(gid, &gr, buf, sizeof buf, &found) == 0 && found) it->second = found->gr_name;
    }
    return it->second;
  }

 private:
  using group_t = struct ::group;
  std::map<uid_t, std::string> users_;
  std::map<gid_t, std::string> groups_;
};

class TarWriter {
 public:
  // a_ takes the handle before r is checked, so a writer that failed to open is still freed.
  TarWriter(const PayloadSpec& spec, const Sink& sink) : spec_(spec), sink_(sink) {
    std::string reason;
    api_ = tar_module(&reason);
    if (!api_) throw IoError("cannot write bundle archive: " + reason);
    MirnTar* tar = nullptr;
    const int r = api_->write_open(&TarWriter::on_write, this, &tar);
    a_.reset(tar);
    if (r != MIRN_TAR_OK) fail();
  }

  void run() {
    // O_NOFOLLOW makes run fail when the project path itself is a symbolic link.
    const int root = ::open(spec_.project.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) io_fail("cannot open", spec_.project);
    UniqueFd hold(root);
    walk(root, "");
    add_retention();
    if (api_->write_close(a_.get()) != MIRN_TAR_OK) fail();
  }

 private:
  // Returning -1 makes the module fail the write. Only the first exception is kept, so later
  // failures cannot hide the cause.
  static std::int64_t on_write(void* self, const void* buf, std::size_t n) {
    auto* w = static_cast<TarWriter*>(self);
    try {
      w->sink_(std::string_view(static_cast<const char*>(buf), n));
      return static_cast<std::int64_t>(n);
    } catch (...) {
      if (!w->callback_.error) w->callback_.error = std::current_exception();
      return -1;
    }
  }

  [[noreturn]] void fail() {
    callback_.rethrow_if_any();
    throw IoError("cannot write bundle archive: " + tar_message(a_.get()));
  }

  // Under Utf8Names, a UTF-8 name goes into the pax "path" record as such
  // and any other keeps its bytes (libarchive marks it binary).
  void header(const MirnTarHeader& h) {
    if (api_->write_header(a_.get(), &h) != MIRN_TAR_OK) fail();
  }

  // The name string and the cached owner and group names live until header() returns, which is as
  // long as the module needs them. Folders get size 0, and the 07777 mask keeps the setuid, setgid
  // and sticky bits.
  void header_for(const std::string& rel, const struct stat& st) {
    const std::string name = spec_.project_id + "/" + rel;
    header({.name = name.c_str(),
            .type = st.st_mode & S_IFMT,
            .perm = st.st_mode & 07777,
            .mtime = st.st_mtim.tv_sec,
            .mtime_nsec = st.st_mtim.tv_nsec,
            .uid = st.st_uid,
            .gid = st.st_gid,
            .uname = names_.user(st.st_uid).c_str(),
            .gname = names_.group(st.st_gid).c_str(),
            .size = S_ISREG(st.st_mode) ? st.st_size : 0});
  }

  static std::vector<std::string> sorted_names(int dir, const std::filesystem::path& where) {
    // fdopendir takes over the fd it is given and closedir closes it, so it works on a dup and the
    // caller's dir stays open.
    const int copy = ::dup(dir);
    DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!d) {
      if (copy >= 0) ::close(copy);
      io_fail("cannot list", where);
    }
    std::vector<std::string> names;
    // errno is cleared because readdir returns null both at the end and on error.
    errno = 0;
    while (const dirent* ent = ::readdir(d)) {
      const std::string_view n = ent->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    const int err = errno;
    ::closedir(d);
    if (err) io_fail("cannot list", where, err);
    // One component each: byte order is the component order of whole paths.
    std::sort(names.begin(), names.end());
    return names;
  }

  // prefix is "" or ends in "/", so the lock and scratch names match only at the top level. For
  // example "sub/" plus a lock-file name is kept. A folder's header goes out before its contents,
  // and each level of recursion holds one open fd.
  void walk(int dir, const std::string& prefix) {
    const std::filesystem::path where = spec_.project / prefix;
    for (const std::string& name : sorted_names(dir, where)) {
      const std::string rel = prefix + name;
      // The writers' lock and the runs' scratch folders are no part of the project.
      if (rel == LOCK_FILE_NAME || rel == SCRATCH_DIR_NAME) continue;
      struct stat st {};
      if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) io_fail("cannot stat", spec_.project / rel);
      if (S_ISDIR(st.st_mode)) {
        const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) io_fail("cannot open", spec_.project / rel);
        UniqueFd hold(sub);
        header_for(rel, st);
        walk(sub, rel + "/");
      } else if (S_ISREG(st.st_mode)) {
        add_file(dir, name, rel);
      }
      // Links, FIFOs, sockets and devices stay behind.
    }
  }

  void add_file(int dir, const std::string& name, const std::string& rel) {
    const std::filesystem::path path = spec_.project / rel;
    // The file is opened again by name after fstatat, so its type is checked again on the open fd.
    // The header is built from that fstat.
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) io_fail("cannot open", path);
    UniqueFd hold(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) io_fail("cannot stat", path);
    if (!S_ISREG(st.st_mode)) return;  // replaced by something else meanwhile
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    header_for(rel, st);
    const auto changed = [&] { throw IoError("file changed while packing: " + path.string()); };
    // Exactly st_size bytes are copied. An early end of file means the file shrank.
    std::uint64_t left = static_cast<std::uint64_t>(st.st_size);
    // One 1 MiB buffer, allocated on first use and reused for every file.
    if (buf_.empty()) buf_.resize(kChunk);
    while (left > 0) {
      const ssize_t n = ::read(fd, buf_.data(), std::min<std::uint64_t>(left, buf_.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) io_fail("cannot read", path);
      if (n == 0) changed();
      if (api_->write_data(a_.get(), buf_.data(), static_cast<std::size_t>(n)) != MIRN_TAR_OK) fail();
      left -= static_cast<std::uint64_t>(n);
    }
    // A 1-byte probe past the expected end catches growth. For a 10-byte file that grew to 12, the
    // probe reads 1 byte and the file counts as changed; the size check after it catches other
    // size changes.
    char probe;
    ssize_t more;
    while ((more = ::read(fd, &probe, 1)) < 0 && errno == EINTR) {
    }
    struct stat after {};
    if (more != 0 || ::fstat(fd, &after) != 0 || after.st_size != st.st_size) changed();
  }

  // A fixed header: owner and group 0 with no names, mode 0644, and packed_at as its time.
  void add_retention() {
    const std::string name = spec_.project_id + "/RETENTION.md";
    header({.name = name.c_str(),
            .type = S_IFREG,
            .perm = 0644,
            .mtime = spec_.packed_at,
            .mtime_nsec = 0,
            .uid = 0,
            .gid = 0,
            .uname = nullptr,
            .gname = nullptr,
            .size = static_cast<std::int64_t>(spec_.retention_md.size())});
    if (api_->write_data(a_.get(), spec_.retention_md.data(), spec_.retention_md.size()) != MIRN_TAR_OK) fail();
  }

  const PayloadSpec& spec_;
  const Sink& sink_;
  Utf8Names utf8_names_;
  const MirnTarApi* api_ = nullptr;
  Tar a_;
  CallbackError callback_;
  Names names_;
  std::vector<char> buf_;
};

}  // namespace

void write_project_tar(const PayloadSpec& spec, const Sink& sink) { TarWriter(spec, sink).run(); }

}  // namespace mirn::concierge
