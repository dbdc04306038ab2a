#include "ipc/confirm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fs.h"
#include "common/text.h"

namespace mirn::desktop {
namespace {

// A clock that runs a little ahead of the one that issued a token is no
// reason to distrust it; an entry from further in the future is.
constexpr double kFutureSlackSeconds = 5;

bool fresh(double issued, double now) {
  const double age = now - issued;
  return age <= kConfirmTokenSeconds && age >= -kFutureSlackSeconds;
}

std::map<std::string, double> parse_nonce_map(std::string_view bytes) {
  std::map<std::string, double> out;
  Json doc;
  if (!json::try_parse(bytes, &doc) || !doc.is_object()) return out;
  const Json& tokens = json::member(doc, "tokens");
  if (!tokens.is_object()) return out;
  for (const auto& [token, issued] : tokens.items()) {
    if (issued.is_number()) out[token] = issued.get<double>();
  }
  return out;
}

std::string nonce_file_text(const std::map<std::string, double>& tokens) {
  Json map = Json::object();
  for (const auto& [token, issued] : tokens) map[token] = issued;  // std::map: ascending byte order
  Json doc = Json::object();
  doc["tokens"] = std::move(map);
  return json::compact_raw(doc) + "\n";
}

// Writes the file through the atomic writer and gives it these permission bits.
void write_nonce_file(const Path& path, const std::map<std::string, double>& tokens, mode_t mode) {
  try {
    fs::Env::posix().write_atomic(path, nonce_file_text(tokens));
    ::chmod(path.c_str(), mode);
  } catch (const std::exception&) {
  }
}

// Missing folders are made private to the user.
void create_private_dirs(const Path& dir) {
  if (dir.empty() || fs::Env::posix().is_directory(dir)) return;
  create_private_dirs(dir.parent_path() == dir ? Path() : dir.parent_path());
  ::mkdir(dir.c_str(), 0700);
}

// The nonce file's content when it is a regular file of this user that no
// one else may write, else nullopt: a file others can plant tokens in is
// neither read nor rewritten.
struct TrustedFile {
  std::string bytes;
  mode_t mode;
};
std::optional<TrustedFile> read_trusted(const Path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<TrustedFile> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0) {
    TrustedFile file{{}, static_cast<mode_t>(st.st_mode & 07777)};
    char buf[1 << 14];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) file.bytes.append(buf, static_cast<std::size_t>(n));
    if (n == 0) out = std::move(file);
  }
  ::close(fd);
  return out;
}

}  // namespace

void ConfirmStore::insert(const std::string& token) {
  const std::lock_guard lock(mu_);
  tokens_.insert(token);
}

bool ConfirmStore::remove(const std::string& token) {
  const std::lock_guard lock(mu_);
  return tokens_.erase(token) > 0;
}

Path confirm_nonce_file_path(const Context& ctx) {
  if (const auto configured = ctx.var("MIRN_CONFIRM_NONCE_PATH")) {
    const std::string trimmed = text::trim(*configured);
    if (!trimmed.empty()) return trimmed;
  }
  for (const char* base : {"HOME", "USERPROFILE"}) {
    if (const auto home = ctx.raw_var(base)) return Path(*home) / ".mirn" / "confirm-nonces.json";
  }
  return Path(".mirn") / "confirm-nonces.json";
}

std::map<std::string, double> load_confirm_nonce_map(const Path& path) {
  const auto bytes = fs::Env::posix().read_regular_file(path);
  return bytes ? parse_nonce_map(*bytes) : std::map<std::string, double>{};
}

std::string issue_confirm_token(const Context& ctx, ConfirmStore& store) {
  const std::string token = ctx.uuid4();
  store.insert(token);
  const Path path = confirm_nonce_file_path(ctx);
  create_private_dirs(path.has_parent_path() ? path.parent_path() : Path("."));
  // Entries of a file that others could have written are dropped; the
  // rewrite replaces it with the user's own.
  const auto file = read_trusted(path);
  std::map<std::string, double> tokens = file ? parse_nonce_map(file->bytes) : std::map<std::string, double>{};
  const double now = ctx.system_now();
  std::erase_if(tokens, [&](const auto& entry) { return !fresh(entry.second, now); });
  tokens[token] = now;
  write_nonce_file(path, tokens, 0600);
  return token;
}

bool consume_confirm_token(const Context& ctx, ConfirmStore& store, const Json& args) {
  const Json& given = json::member(args, "confirmToken");
  const std::string token = given.is_string() ? given.get<std::string>() : "";
  const bool in_memory = store.remove(token);
  bool in_file = false;
  const Path path = confirm_nonce_file_path(ctx);
  if (auto file = read_trusted(path)) {
    auto tokens = parse_nonce_map(file->bytes);
    const double now = ctx.system_now();
    std::erase_if(tokens, [&](const auto& entry) { return !fresh(entry.second, now); });
    in_file = tokens.erase(token) > 0;
    write_nonce_file(path, tokens, file->mode);
  }
  return in_memory || in_file;
}

}  // namespace mirn::desktop
