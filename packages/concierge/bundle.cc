/*
 * Packs a project into one sealed bundle and imports a bundle as a new project. Packing streams
 * the project tar through a 1 MiB write buffer either into a scratch file that age then encrypts,
 * or through the Fernet envelope sealer, into a held temp file that is committed over the bundle
 * path only when complete, then appends a pack event to the audit log. Importing scans the bundle
 * to choose Fernet or age, checks the wanted id and that its place is free, bounds how far the
 * archive may expand, and extracts into a staging folder under the vault root. There it checks
 * vault.json, rewrites the project id when one was given, logs the import, syncs, and renames the
 * project into place without replacing anything.
 */
#include "concierge/bundle.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "audit/chain.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/fs.h"
#include "common/hash.h"
#include "common/paths.h"
#include "concierge/age.h"
#include "concierge/envelope.h"
#include "concierge/errors.h"
#include "concierge/extract.h"
#include "concierge/files.h"
#include "concierge/leftovers.h"
#include "concierge/payload.h"
#include "concierge/retention.h"
#include "concierge/source.h"
#include "vault/audit.h"
#include "vault/layout.h"

namespace mirn::concierge {
namespace {

namespace sfs = std::filesystem;

// 1 MiB: pieces are gathered until the next one would pass this size.
constexpr std::size_t kWriteBuffer = 1 << 20;
constexpr const char* kPlainArchive = "payload.tar";
// Attempts run from 0 to this value, so at most nine temp files are tried.
constexpr int kHoldAttempts = 8;
// A bundle may expand to this many times its size, and no further than the
// free space of the vault.
constexpr std::uint64_t kMaxExpansion = 100;

// Gathers the many small pieces of the archive and cipher into large writes.
class BufferedSink {
 public:
  explicit BufferedSink(std::function<void(std::string_view)> write) : write_(std::move(write)) {
    buf_.reserve(kWriteBuffer);
  }
  // With 900 KiB buffered and a 200 KiB piece, the buffer is written first and the piece then
  // starts a new buffer; a piece of 1 MiB or more is written directly after the flush, keeping
  // byte order.
  void operator()(std::string_view bytes) {
    if (buf_.size() + bytes.size() > kWriteBuffer) flush();
    if (bytes.size() >= kWriteBuffer) {
      write_(bytes);
    } else {
      buf_.append(bytes);
    }
  }
  // Must be called after the last piece: nothing flushes the buffer when the sink is destroyed. An
  // empty buffer still calls the writer with an empty view.
  void flush() {
    write_(buf_);
    buf_.clear();
  }

 private:
  std::function<void(std::string_view)> write_;
  std::string buf_;
};

// Python's Path.suffix: the last component's text from its last dot, unless
// that dot starts or ends the name.
bool has_suffix(const sfs::path& path) {
  // "a.tar" has one; ".bashrc" (dot first), "name." (dot last) and "a" (no dot) do not.
  const std::string name = paths::file_name(path.string());
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

std::uint64_t sealed_size(const sfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) io_fail("cannot stat", path);
  return static_cast<std::uint64_t>(st.st_size);
}

void require_passphrase(std::string_view passphrase) {
  if (passphrase.empty()) throw InvalidValueError("passphrase required");
}

UniqueFd open_dir_at(int parent, const std::string& name, const sfs::path& shown) {
  // O_NOFOLLOW makes a symlink under that name fail to open, so only a real folder is entered.
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0) io_fail("cannot open", shown);
  return fd;
}

// Anything but nothing or an empty folder at the target is a project in the way.
void require_free(int root_fd, const std::string& id, const sfs::path& target, bool remove_empty) {
  struct stat st {};
  // Nothing at the name means free; any other stat failure is an I/O error.
  if (::fstatat(root_fd, id.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    io_fail("cannot stat", target);
  }
  if (S_ISDIR(st.st_mode)) {
    // When removing, rmdir succeeds only for an empty folder; when not, the folder is only tested
    // for emptiness. Files, symlinks and non-empty folders all end in the refusal below.
    if (remove_empty ? ::unlinkat(root_fd, id.c_str(), AT_REMOVEDIR) == 0 : sfs::is_empty(target)) return;
  }
  throw BundleImportError("project already exists: " + target.string());
}

ExpansionBound expansion_bound(std::uint64_t bundle_size, const sfs::path& root) {
  // Saturates rather than overflows: a 10 MiB bundle may expand to 1000 MiB, unless the vault has
  // less free space, say 500 MiB, which then becomes the bound with its own reason.
  const std::uint64_t times = bundle_size > UINT64_MAX / kMaxExpansion ? UINT64_MAX : bundle_size * kMaxExpansion;
  struct statvfs vfs {};
  if (::statvfs(root.c_str(), &vfs) == 0) {
    // Blocks free to unprivileged users times the fragment size; when statvfs fails only the
    // multiple applies.
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (free < times) return {free, "the free space in the vault"};
  }
  return {times, std::to_string(kMaxExpansion) + " times its size"};
}

// Rewrites project_id in the staged vault.json, keeping the members' order.
void rename_project(int project_fd, const sfs::path& shown, const std::string& id) {
  UniqueFd in(::openat(project_fd, "vault.json", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.fd < 0) io_fail("cannot open", shown);
  std::string bytes;
  char buf[1 << 16];
  // Reads to end of file, retrying reads interrupted by a signal.
  for (ssize_t n; (n = ::read(in.fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) io_fail("cannot read", shown);
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  Json meta;
  // Text that is not a JSON object is left untouched and no error is raised.
  if (!json::try_parse(bytes, &meta) || !meta.is_object()) return;  // left as it came
  meta["project_id"] = id;
  const std::string text = json::pretty(meta) + "\n";
  // A random name opened with O_EXCL never overwrites an existing file; the new text is written
  // and fsynced before renameat puts it over vault.json in one step.
  const std::string tmp = ".vault.json.tmp-" + hash::to_hex(hash::random_bytes(6));
  UniqueFd out(::openat(project_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.fd < 0) io_fail("cannot create", shown);
  if (::write(out.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(out.fd) != 0)
    io_fail("cannot write", shown);
  if (::renameat(project_fd, tmp.c_str(), project_fd, "vault.json") != 0) io_fail("cannot replace", shown);
}

// Pulls plaintext pieces from a decrypting reader for the extractor.
Pull pull_from(fernet::Reader& reader) {
  return [&reader] {
    std::string_view piece;
    // Empty pieces are skipped so that an empty view reaches the extractor only at the end of the
    // stream.
    while (reader.next(&piece))
      if (!piece.empty()) return piece;
    return std::string_view();
  };
}

Pull pull_from(const FileSource& file, std::vector<char>& buf, std::uint64_t& at) {
  // The buffer and offset are captured by reference and must outlive the Pull; a read of zero
  // bytes yields the empty view that ends the stream.
  return [&] {
    const std::size_t n = file.read_at(at, buf.data(), buf.size());
    at += n;
    return std::string_view(buf.data(), n);
  };
}

}  // namespace

Json PackResult::to_json() const {
  Json j = Json::object();
  j["project_id"] = project_id;
  j["bundle_path"] = bundle_path.string();
  j["method"] = method;
  j["destroy_by"] = destroy_by;
  j["bytes"] = bytes;
  return j;
}

Json ImportResult::to_json() const {
  Json j = Json::object();
  j["project_id"] = project_id;
  j["project_path"] = project_path.string();
  j["method"] = method;
  j["bundle"] = bundle.string();
  return j;
}

sfs::path bundle_path_for(const std::string& project_id, const sfs::path& vault_root,
                          const std::optional<std::string>& output, std::string_view suffix) {
  // For project "p1" and suffix ".age": no output gives <root>/p1-concierge-bundle.age; an
  // existing folder "out" gives out/concierge-bundle.age; "out/b" gives out/b.age; "out/b.tar"
  // stays as it is.
  if (!output) return vault_root / (project_id + "-concierge-bundle" + std::string(suffix));
  sfs::path out = sfs::absolute(paths::expand_user(*output));
  if (fs::Env::posix().is_directory(out)) return out / ("concierge-bundle" + std::string(suffix));
  if (!has_suffix(out)) return sfs::path(out.string() + std::string(suffix));
  return out;
}

PackResult pack_project(const Project& handle, std::string_view passphrase, const PackOptions& options) {
  require_passphrase(passphrase);
  handle.require_exists();
  const std::string& project_id = handle.id();
  const sfs::path& project = handle.dir();
  const sfs::path& root = handle.vault_root();
  fs::Env& env = handle.env();
  const std::string destroy_by = options.destroy_by ? *options.destroy_by : default_destroy_by(handle.clock());
  // The method first, so that the note inside names it and the bundle is sealed once.
  const bool use_age = options.prefer_age && age_available();
  const std::string method = use_age ? "age" : "fernet";
  // Refused before any file is written, since age could not be given such a passphrase.
  if (use_age) check_age_passphrase(passphrase);
  const std::string template_text = load_retention_template();

  const sfs::path bundle = bundle_path_for(project_id, root, options.output, use_age ? ".age" : ".fernet");
  const sfs::path resolved = paths::resolve(bundle);
  // A bundle inside the project folder would lie in the very tree being archived.
  if (paths::is_within(resolved, project))
    throw InvalidValueError("output must lie outside the project folder: " + bundle.string());
  env.create_dirs(resolved.parent_path());

  const std::time_t now = handle.clock().now();
  RetentionFields fields{.destroy_by = destroy_by, .pack_method = method, .operator_name = options.operator_name};
  fields.packed_at = clock::utc_iso(now);
  const PayloadSpec spec{.project_id = project_id,
                         .project = project,
                         .retention_md = render_retention_md(template_text, project_id, fields, handle.clock()),
                         .packed_at = now};

  // Leftovers of killed imports and packs are removed before a new temp file is made beside the
  // bundle.
  remove_dead_imports(Vault(root, env, handle.clock()));
  remove_dead_pack_temps(env, resolved);
  // Held while it is written, so that no other pack of this name takes it for left over.
  std::optional<fs::TempFile> temp;
  UniqueFd held;
  for (int attempt = 0;; ++attempt) {
    // emplace drops the previous attempt's temp file before making a fresh one under a new name.
    temp.emplace(env, resolved.parent_path(), fs::atomic_temp_prefix(resolved), 0600);
    if (hold_new_temp(temp->path(), held) != Hold::kTaken) break;
    if (attempt == kHoldAttempts) throw IoError("cannot hold " + temp->path().string() + ": taken each time");
  }
  fs::TempFile& sealed = *temp;
  // age reads a file, so the plain tar goes to a scratch file first; the inner block flushes and
  // closes it before age runs.
  if (use_age) {
    const Scratch scratch("mirn-concierge-pack-");
    const sfs::path tar = scratch.path() / "bundle.tar";
    {
      const UniqueFd plain = scratch.create("bundle.tar");
      BufferedSink sink([&](std::string_view b) { write_all(plain.fd, b, tar); });
      write_project_tar(spec, [&](std::string_view b) { sink(b); });
      sink.flush();
    }
    encrypt_file_age(tar, sealed.path(), passphrase);
  } else {
    BufferedSink sink([&](std::string_view b) { sealed.write(b); });
    EnvelopeSealer sealer(passphrase, [&](std::string_view text) { sink(text); });
    write_project_tar(spec, [&](std::string_view b) { sealer.update(b); });
    // finish emits the envelope's last bytes into the sink, so the flush must follow it.
    sealer.finish();
    sink.flush();
  }
  // Only now does the bundle appear under its name, replacing any file there.
  sealed.commit(resolved);

  PackResult result{.project_id = project_id,
                    .bundle_path = resolved,
                    .method = method,
                    .destroy_by = destroy_by,
                    .bytes = sealed_size(resolved)};
  vault::append_audit_event(handle, "concierge.pack", resolved.filename().string(), options.operator_name,
                            Json{{"method", method}, {"destroy_by", destroy_by}});
  return result;
}

ImportResult import_bundle(const Vault& vault, const sfs::path& bundle, std::string_view passphrase,
                           const std::optional<std::string>& project_id, const std::string& actor) {
  // Opening the bundle first reports a missing bundle before the passphrase is looked at.
  const FileSource source(bundle);
  require_passphrase(passphrase);
  const EnvelopeScan scan = scan_envelope(source);
  if (scan.kind == EnvelopeScan::Kind::kFault) throw BundleCryptoError(scan.fault);
  // Anything that is neither a fault nor a Fernet envelope is taken to be an age file.
  const bool fernet = scan.kind == EnvelopeScan::Kind::kEnvelope;
  if (!fernet) {
    if (!age_available()) throw BundleCryptoError(kMissingAge);
    check_age_passphrase(passphrase);
  }
  const sfs::path& root = vault.root();
  if (project_id) vault.project(*project_id);  // refuse a bad id before any work
  vault.env().create_dirs(root);
  const UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd.fd < 0) io_fail("cannot open", root);
  // Checked early without removing anything; the final check before the rename removes an empty
  // folder.
  if (project_id) require_free(root_fd.fd, *project_id, root / *project_id, false);

  remove_dead_imports(vault);
  // The bound follows the sealed bundle's size, not the archive's.
  const ExpansionBound bound = expansion_bound(source.size(), root);
  const ImportStaging staging(root_fd.fd, root);
  std::string id;
  // Called by the extractor with the id it settles on, the wanted one or the bundle's top folder
  // when wanted is empty; it records that id for the steps after extraction.
  const auto validate = [&](const std::string& chosen) {
    vault.project(chosen);
    require_free(root_fd.fd, chosen, root / chosen, false);
    id = chosen;
  };
  const std::string wanted = project_id ? *project_id : "";
  if (fernet) {
    open_envelope(source, scan, passphrase, [&](fernet::Reader& reader) {
      extract_bundle_tar(pull_from(reader), staging.fd(), wanted, validate, bound);
      // Whatever the archive left unread still counts for the MAC.
      if (reader.finish() != fernet::Status::kOk) throw BundleCryptoError(kWrongPassphrase);
    });
  } else {
    // The plain archive lies in the staging folder, where a killed import's
    // leftovers are found, and loses its name once open: the project's
    // folder may take any name.
    const sfs::path tar = staging.path() / kPlainArchive;
    // Made empty with mode 0600 before age writes into it, so the plaintext never sits in a file
    // with wider permissions.
    const UniqueFd made(
        ::openat(staging.fd(), kPlainArchive, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (made.fd < 0) io_fail("cannot create", tar);
    decrypt_file_age(bundle, tar, passphrase);
    const FileSource plain(tar);
    // The open FileSource keeps reading the unlinked file, so no name of the plaintext remains for
    // the extracted project to collide with.
    if (::unlinkat(staging.fd(), kPlainArchive, 0) != 0) io_fail("cannot remove", tar);
    std::vector<char> buf(1 << 20);
    std::uint64_t at = 0;
    extract_bundle_tar(pull_from(plain, buf, at), staging.fd(), wanted, validate, bound);
  }

  const sfs::path staged = staging.path() / id;
  const UniqueFd project_fd = open_dir_at(staging.fd(), id, staged);
  struct stat st {};
  // vault.json must be a regular file, not a symlink or folder.
  if (::fstatat(project_fd.fd, "vault.json", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    throw BundleImportError("import did not produce vault.json");
  // Only when the caller chose the id does the staged file's project_id change to it.
  if (project_id) rename_project(project_fd.fd, staged / "vault.json", id);
  const std::string method = fernet ? "fernet" : "age";
  const sfs::path absolute_bundle = sfs::absolute(bundle);
  // The import event is written into the staged log, so it is already there when the project
  // appears.
  audit::append_event(vault.env(), vault.clock(), staged / vault::AUDIT_LOG_NAME, actor, "concierge.import",
                      absolute_bundle.filename().string(), Json{{"method", method}});

  // Everything on disk before the project appears under its name.
  if (::syncfs(project_fd.fd) != 0) io_fail("cannot sync", staged);
  // Removes an empty folder left at the target; renameat2 with RENAME_NOREPLACE then refuses
  // anything created there in the meantime.
  require_free(root_fd.fd, id, root / id, true);
  if (::renameat2(staging.fd(), id.c_str(), root_fd.fd, id.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST || errno == ENOTEMPTY)
      throw BundleImportError("project already exists: " + (root / id).string());
    io_fail("cannot move the imported project to", root / id);
  }
  ::fsync(root_fd.fd);
  return ImportResult{.project_id = id, .project_path = root / id, .method = method, .bundle = absolute_bundle};
}

}  // namespace mirn::concierge
