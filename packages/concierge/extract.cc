/*
 * Extracts one top folder of a tar archive into a new project folder, doing every file system step
 * relative to descriptors. Extractor pulls bytes through the tar library's read callback, checks
 * each member's name and type in member(), and hands it to folder, file, symlink or hard_link.
 * Each records what it made in kinds_, so later members are checked against earlier ones. Symbolic
 * links are checked when made and again once all exist, and every header and content byte is
 * charged against the expansion bound.
 */
#include "concierge/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "common/literal.h"
#include "concierge/archive_util.h"
#include "concierge/errors.h"
#include "concierge/files.h"

namespace mirn::concierge {
namespace {

using Parts = std::vector<std::string>;

// Links followed while resolving one path before it counts as a loop.
constexpr int kMaxLinkHops = 40;
// Charged for each member's header, whatever its content.
constexpr std::uint64_t kHeaderBlock = 512;

// Joins parts[from, to) with "/"; the defaults join the whole list, and no parts give "".
std::string joined(const Parts& parts, std::size_t from = 0, std::size_t to = std::string::npos) {
  std::string out;
  for (std::size_t i = from; i < parts.size() && i < to; ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

// Components without "." and empty ones; nullopt for an absolute name or one
// with "..".
enum class NameFault { kNone, kAbsolute, kDotDot };
// A leading "/" gives kAbsolute and any ".." gives kDotDot; empty and "." components are dropped,
// so "p//raw/./a.txt" gives {"p", "raw", "a.txt"} and "./" gives no parts.
NameFault split(std::string_view name, Parts& parts) {
  parts.clear();
  if (!name.empty() && name.front() == '/') return NameFault::kAbsolute;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    if (part == "..") return NameFault::kDotDot;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return NameFault::kNone;
}

// Every non-empty component, "." and ".." kept: for link targets.
Parts raw_parts(std::string_view text) {
  // Same walk as split without its rules, so "a/../x" stays {"a", "..", "x"} for resolve to
  // interpret.
  Parts parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t slash = text.find('/', start);
    const std::string_view part = text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

enum class Kind { kFolder, kFile, kLink };

// Lives for one extraction; pull_, validate_ and bound_ are references, so the caller's objects
// must outlive run().
class Extractor {
 public:
  Extractor(const Pull& pull, int parent_fd, std::string id, const std::function<void(const std::string&)>& validate,
            const ExpansionBound& bound)
      : pull_(pull), parent_fd_(parent_fd), id_(std::move(id)), validate_(validate), bound_(bound) {}

  ExtractResult run() {
    open_archive();
    MirnTarMember entry{};
    bool any = false;
    for (;;) {
      const int r = api_->read_next(a_.get(), &entry);
      if (r == MIRN_TAR_EOF) break;
      if (r != MIRN_TAR_OK) unreadable();
      member(entry, any);
    }
    // Checked after the loop because members that are skipped ("." or another top folder) never
    // set any.
    if (!any) throw BundleImportError("empty bundle tar");
    recheck_links();
    return ExtractResult{top_};
  }

 private:
  // Exceptions must not cross the C library, so the first one is kept in callback_ and -1
  // returned; unreadable() rethrows it. An empty piece returns 0, which ends the input.
  static std::int64_t on_read(void* self, const void** buf) {
    auto* x = static_cast<Extractor*>(self);
    try {
      const std::string_view piece = x->pull_();
      *buf = piece.data();
      return static_cast<std::int64_t>(piece.size());
    } catch (...) {
      if (!x->callback_.error) x->callback_.error = std::current_exception();
      return -1;
    }
  }

  void open_archive() {
    std::string reason;
    api_ = tar_module(&reason);
    if (!api_) throw BundleExtractError("cannot read bundle archive: " + reason);
    MirnTar* tar = nullptr;
    const int r = api_->read_open(&Extractor::on_read, this, &tar);
    // Stored before r is checked, so a failed open still owns its handle and unreadable() can read
    // its message.
    a_.reset(tar);
    if (r == MIRN_TAR_NO_SUPPORT)
      throw BundleExtractError("cannot read bundle archive: tar, gzip, bzip2 or xz support missing");
    if (r != MIRN_TAR_OK) unreadable();
  }

  [[noreturn]] void unreadable() {
    // An error raised inside pull_ is rethrown first, so the caller sees it instead of the
    // library's message.
    callback_.rethrow_if_any();
    throw BundleExtractError("cannot read bundle archive: " + tar_message(a_.get()));
  }

  [[noreturn]] void refuse(const std::string& why) const {
    // Quotes the name as the archive gives it, before normalising.
    throw BundleExtractError("refused bundle member " + literal(raw_name_) + ": " + why);
  }

  void member(const MirnTarMember& e, bool& any) {
    raw_name_ = e.name ? e.name : "";
    Parts parts;
    switch (split(raw_name_, parts)) {
      case NameFault::kAbsolute:
        refuse("absolute name");
      case NameFault::kDotDot:
        refuse("name with a \"..\" component");
      case NameFault::kNone:
        break;
    }
    if (parts.empty()) return;  // "." or "./": the archive's own folder
    // The first member with a non-empty name fixes the top folder and, unless an id was given, the
    // project folder's name.
    if (!any) {
      any = true;
      top_ = parts[0];
      if (id_.empty()) id_ = top_;
      if (validate_) validate_(id_);
      // mkdirat fails when the folder exists, so extraction never writes into an existing folder.
      if (::mkdirat(parent_fd_, id_.c_str(), 0777) != 0) fail_io("cannot create project folder");
      root_ = UniqueFd(::openat(parent_fd_, id_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (root_.fd < 0) fail_io("cannot open project folder");
      kinds_[""] = Kind::kFolder;
    }
    // Skipped before spend, so members of other top folders are not charged against the bound.
    if (parts[0] != top_) return;  // another top folder: not ours
    // From here parts is relative to the project folder; empty means the top folder's own member.
    parts.erase(parts.begin());
    spend(kHeaderBlock);
    if (e.sparse) refuse("sparse file");
    // A hard link is handled before the type, whatever type its header gives.
    if (e.hard_link) return hard_link(parts, e.hard_link);
    switch (e.type) {
      case S_IFDIR:
        return folder(parts);
      case S_IFREG:
        // Only '0' and the old NUL count as regular files; other flags the library reads as
        // regular, such as '7', are refused.
        if (e.typeflag != '0' && e.typeflag != '\0') refuse_type(e.typeflag);
        return file(e, parts);
      case S_IFLNK:
        return symlink(e, parts);
      case S_IFCHR:
      case S_IFBLK:
        refuse("device");
      case S_IFIFO:
        refuse("FIFO");
      case S_IFSOCK:
        refuse("socket");
      default:
        refuse("unsupported member type");
    }
  }

  [[noreturn]] void refuse_type(int typeflag) const {
    if (typeflag < 0) refuse("unsupported member type");
    refuse("unsupported member type " + literal(std::string(1, static_cast<char>(typeflag))));
  }

  // Counts bytes that the project takes against the bound.
  void spend(std::uint64_t bytes) {
    spent_ += bytes;
    // Only a total strictly above the bound fails, so exactly bound_.bytes is allowed.
    if (spent_ > bound_.bytes)
      throw BundleExtractError("refused bundle: it expands past " + bound_.what + " (" + std::to_string(bound_.bytes) +
                               " bytes)");
  }

  [[noreturn]] void fail_io(const std::string& what) const {
    // Reads errno, so it must run straight after the failing call.
    throw BundleExtractError(what + " for " + literal(raw_name_) + ": " + std::strerror(errno));
  }

  // The folder that will hold parts' last component, made as needed.
  UniqueFd parent_of(const Parts& parts) {
    // Starts from a duplicate of root_; each intermediate folder not in kinds_ is created and
    // recorded, one recorded as a link or file refuses the member, and every open uses O_NOFOLLOW
    // and O_DIRECTORY. For one part the result is the project folder.
    UniqueFd dir(::dup(root_.fd));
    std::string rel;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      rel += (rel.empty() ? "" : "/") + parts[i];
      const auto it = kinds_.find(rel);
      if (it == kinds_.end()) {
        if (::mkdirat(dir.fd, parts[i].c_str(), 0777) != 0) fail_io("cannot create folder");
        kinds_[rel] = Kind::kFolder;
      } else if (it->second == Kind::kLink) {
        refuse("path through an extracted symbolic link");
      } else if (it->second == Kind::kFile) {
        refuse("path through an extracted file");
      }
      UniqueFd next(::openat(dir.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next.fd < 0) fail_io("cannot open folder");
      dir = std::move(next);
    }
    return dir;
  }

  // Claims a name for a kind; true when an earlier regular file is to be replaced.
  bool claim(const std::string& rel, Kind kind) {
    // New names are recorded; file over file returns true so create unlinks the old one; folder
    // over folder does nothing; every other pair, link over link included, refuses.
    const auto it = kinds_.find(rel);
    if (it == kinds_.end()) {
      kinds_[rel] = kind;
      return false;
    }
    if (it->second == Kind::kFile && kind == Kind::kFile) return true;
    if (it->second == Kind::kFolder && kind == Kind::kFolder) return false;
    refuse("clashes with an earlier member of the same name");
  }

  void folder(const Parts& parts) {
    if (parts.empty()) return;  // the top folder itself
    const UniqueFd dir = parent_of(parts);
    // Made only when the path is not yet recorded; a path recorded as a file or link skips mkdirat
    // and claim then refuses it.
    if (kinds_.count(joined(parts)) == 0 && ::mkdirat(dir.fd, parts.back().c_str(), 0777) != 0)
      fail_io("cannot create folder");
    claim(joined(parts), Kind::kFolder);
  }

  static mode_t file_mode(mode_t perm) {
    // Keeps permission bits, drops group and other write, adds owner read and write, and drops
    // group and other execute unless the owner may execute: 06777 gives 0755, 0400 gives 0600,
    // 0751 stays 0751.
    mode_t m = perm & 0777 & ~static_cast<mode_t>(022);
    m |= 0600;
    if (!(m & 0100)) m &= ~static_cast<mode_t>(011);
    return m;
  }

  // A new file in place of any earlier one of that name.
  UniqueFd create(const Parts& parts, const UniqueFd& dir) {
    if (parts.empty()) refuse("the bundle's top folder is not a folder");
    // The old file goes first because the O_EXCL open below fails on an existing name.
    if (claim(joined(parts), Kind::kFile) && ::unlinkat(dir.fd, parts.back().c_str(), 0) != 0)
      fail_io("cannot replace file");
    UniqueFd out(::openat(dir.fd, parts.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) fail_io("cannot create file");
    return out;
  }

  void file(const MirnTarMember& e, const Parts& parts) {
    const UniqueFd dir = parts.empty() ? UniqueFd() : parent_of(parts);
    const UniqueFd out = create(parts, dir);
    const void* buf = nullptr;
    std::size_t size = 0;
    std::int64_t offset = 0, written = 0;
    for (;;) {
      const int r = api_->read_block(a_.get(), &buf, &size, &offset);
      if (r == MIRN_TAR_EOF) break;
      if (r != MIRN_TAR_OK) unreadable();
      // A block that starts past the bytes already written leaves a hole, refused as sparse.
      if (offset != written) refuse("sparse file");
      // Charged before writing, so the block that would pass the bound is never written.
      spend(size);
      write_all(out.fd, std::string_view(static_cast<const char*>(buf), size), raw_name_);
      written += static_cast<std::int64_t>(size);
    }
    ::fchmod(out.fd, file_mode(e.perm));
    if (e.mtime_set) {
      const timespec times[2] = {{0, UTIME_OMIT}, {e.mtime, e.mtime_nsec}};
      ::futimens(out.fd, times);
    }
  }

  // Where a name under the project ends up once links are followed; nullopt
  // when it leaves the project or the links go round.
  std::optional<Parts> resolve(const Parts& start) const {
    Parts done;
    std::vector<std::string> todo(start.rbegin(), start.rend());
    int hops = 0;
    while (!todo.empty()) {
      std::string part;
      part.swap(todo.back());
      todo.pop_back();
      if (part == ".") continue;
      if (part == "..") {
        if (done.empty()) return std::nullopt;
        done.pop_back();
        continue;
      }
      done.push_back(part);
      const auto link = links_.find(joined(done));
      if (link == links_.end()) continue;
      if (++hops > kMaxLinkHops) return std::nullopt;
      done.pop_back();
      if (!link->second.empty() && link->second.front() == '/') return std::nullopt;
      const Parts target = raw_parts(link->second);
      for (auto it = target.rbegin(); it != target.rend(); ++it) todo.push_back(*it);
    }
    return done;
  }

  void symlink(const MirnTarMember& e, const Parts& parts) {
    const char* target = e.symlink;
    if (!target || !*target) refuse("symbolic link without a target");
    if (target[0] == '/') refuse("symbolic link to an absolute path");
    if (parts.empty()) refuse("the bundle's top folder is not a folder");
    const std::string t = target;
    // The target counts from the link's own folder: every part but the last, then the target's
    // components.
    Parts check(parts.begin(), parts.end() - 1);
    for (std::string& part : raw_parts(t)) check.push_back(std::move(part));
    // Follows only links recorded so far; recheck_links repeats this once all exist.
    if (!resolve(check)) refuse("symbolic link leaves the project");
    const UniqueFd dir = parent_of(parts);
    claim(joined(parts), Kind::kLink);
    links_[joined(parts)] = t;
    if (::symlinkat(target, dir.fd, parts.back().c_str()) != 0) fail_io("cannot create symbolic link");
    // Kept so a refusal by recheck_links can name the member that made the link.
    link_names_[joined(parts)] = raw_name_;
  }

  void hard_link(const Parts& parts, const char* target) {
    Parts to;
    if (split(target, to) != NameFault::kNone || to.empty() || to[0] != top_) refuse("hard link outside the bundle");
    to.erase(to.begin());
    const auto it = kinds_.find(joined(to));
    // An empty path names the project folder, which is never a file.
    if (to.empty() || it == kinds_.end() || it->second != Kind::kFile)
      refuse("hard link to something other than an earlier file");
    const UniqueFd from_dir = parent_of(to);
    const UniqueFd in(::openat(from_dir.fd, to.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0) fail_io("cannot open link target");
    struct stat st {};
    ::fstat(in.fd, &st);
    const UniqueFd dir = parts.empty() ? UniqueFd() : parent_of(parts);
    // The link becomes a copy through create, so file replacement and clash rules apply to it.
    const UniqueFd out = create(parts, dir);
    std::vector<char> buf(1 << 16);
    for (;;) {
      const ssize_t n = ::read(in.fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail_io("cannot read link target");
      if (n == 0) break;
      // Each chunk is charged like content, so every hard link costs its target's size.
      spend(static_cast<std::uint64_t>(n));
      write_all(out.fd, std::string_view(buf.data(), static_cast<std::size_t>(n)), raw_name_);
    }
    ::fchmod(out.fd, st.st_mode & 0777);
  }

  // Links made early may lead outside through links made later.
  void recheck_links() {
    // A self-link such as "loop" passes at creation but exceeds kMaxLinkHops here; links_ is
    // sorted, so the first escaping link by path is refused.
    for (const auto& [rel, target] : links_) {
      Parts parts;
      split(rel, parts);
      if (!resolve(parts)) {
        raw_name_ = link_names_[rel];
        refuse("symbolic link leaves the project");
      }
    }
  }

  const Pull& pull_;
  int parent_fd_;
  std::string id_;
  const std::function<void(const std::string&)>& validate_;
  const ExpansionBound& bound_;
  std::uint64_t spent_ = 0;
  Utf8Names utf8_names_;
  const MirnTarApi* api_ = nullptr;
  Tar a_;
  CallbackError callback_;
  std::string top_;
  std::string raw_name_;
  UniqueFd root_;
  // Relative path to what was made there; "" is the project folder.
  std::map<std::string, Kind> kinds_;
  std::map<std::string, std::string> links_;
  std::map<std::string, std::string> link_names_;
};

}  // namespace

// One Extractor per call.
ExtractResult extract_bundle_tar(const Pull& pull, int parent_fd, const std::string& project_id,
                                 const std::function<void(const std::string& id)>& validate_id,
                                 const ExpansionBound& bound) {
  return Extractor(pull, parent_fd, project_id, validate_id, bound).run();
}

}  // namespace mirn::concierge
