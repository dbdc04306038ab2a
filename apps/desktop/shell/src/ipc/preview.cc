/*
 * Checks that local preview servers answer, and keeps one server per folder. wait_preview_ready
 * splits a URL into host and path, then polls with http_get_status, a single raw HTTP/1.1 GET over
 * IPv4 loopback. PreviewCache::serve checks and canonicalizes the folder, then reuses a live entry
 * of handles_ or starts a server outside the lock. It adds the new server only if no other live
 * one appeared meanwhile, and then waits for the server to answer. stop sets the stop flags of the
 * matching servers and removes their entries, so the next serve starts anew.
 */
#include "ipc/preview.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <thread>

#include "common/fs.h"
#include "common/text.h"
#include "ipc/path_guard.h"

namespace mirn::desktop {
namespace {

// 40 tries 50 ms apart give the roughly 2 s named in the error text; each probe may also wait up
// to 400 ms per send or receive.
constexpr int kReadyTries = 40;
constexpr auto kTryPause = std::chrono::milliseconds(50);
constexpr auto kProbeTimeout = std::chrono::milliseconds(400);

// The path the site opens on: its tree page when it has one.
std::string site_path(const Path& root) {
  if (fs::Env::posix().is_regular_file(root / "tree" / "index.html")) return "/tree/";
  // The viewer alone: its own page, which the server can find.
  if (fs::Env::posix().is_regular_file(root / "tree" / "topola" / "index.html")) return "/tree/topola/";
  return "/";
}

std::optional<sockaddr_in> loopback_address(std::string_view host) {
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string ip(host.substr(0, colon));
  const std::string_view port_text = host.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty() || port > 65535)
    return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) return std::nullopt;
  return addr;
}

void set_timeouts(int fd) {
  timeval tv{};
  // The timeout goes into tv_usec alone, so kProbeTimeout must stay below one second for the
  // timeval to be valid.
  tv.tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(kProbeTimeout).count();
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads the second word of the first line: "HTTP/1.1 200 OK" gives 200. Fewer than two words, or a
// word that is not digits, gives nullopt.
std::optional<int> status_of(std::string_view reply) {
  const std::string text = text::sanitize(reply);
  const std::string first = text.substr(0, text.find('\n'));
  const std::vector<std::string> words = text::split_ws(first);
  if (words.size() < 2) return std::nullopt;
  const std::string& word = words[1];
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value > 65535) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

// Opens one connection and makes one recv of at most 128 bytes, so only a status line that arrives
// in that first segment counts. Any failure to connect, send or receive gives nullopt, and the
// socket is closed in every case.
std::optional<int> http_get_status(std::string_view host, std::string_view path) {
  const auto addr = loopback_address(host);
  if (!addr) return std::nullopt;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<int> status;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
    set_timeouts(fd);
    std::string request = "GET ";
    request += path;
    request += " HTTP/1.1\r\nHost: ";
    request += host;
    request += "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buf[128];
      const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r > 0) status = status_of(std::string_view(buf, static_cast<std::size_t>(r)));
    }
  }
  ::close(fd);
  return status;
}

Expected<void> wait_preview_ready(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (!url.starts_with(kScheme)) return unexpected("expected http:// URL, got " + std::string(url));
  const std::string_view rest = url.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  if (host.empty()) return unexpected("missing host in " + std::string(url));
  std::string path = "/";
  if (slash != std::string_view::npos) {
    const std::string_view from_slash = rest.substr(slash);
    path = std::string(from_slash.substr(0, from_slash.find('?')));
  }
  std::string tree_data = "/tree/family.ged";
  if (path.ends_with('/')) {
    tree_data = path + "family.ged";
  } else if (path.ends_with("/tree")) {
    tree_data = path + "/family.ged";
  }
  const bool needs_tree = path.find("/tree") != std::string::npos;
  for (int i = 0; i < kReadyTries; ++i) {
    // The page and the tree file must both answer 200 in the same try.
    if (http_get_status(host, path) == 200 && (!needs_tree || http_get_status(host, tree_data) == 200)) return {};
    std::this_thread::sleep_for(kTryPause);
  }
  return unexpected("local preview not ready after ~2s (tried " + std::string(url) + ")");
}

Expected<std::string> PreviewCache::serve(std::string_view path) {
  if (auto ok = reject_path_traversal(path); !ok) return unexpected(ok.error());
  std::error_code ec;
  const Path canonical = std::filesystem::canonical(Path(std::string(path)), ec);
  if (ec) return unexpected("dist path not found: " + ec.message());
  const std::string key = text::sanitize(canonical.native());
  if (!fs::Env::posix().is_directory(canonical)) return unexpected("dist path is not a directory: " + key);
  // Accepts a folder named dist, or one holding a tree folder or an index.html.
  if (canonical.filename() != "dist" && !fs::Env::posix().is_directory(canonical / "tree") &&
      !fs::Env::posix().is_regular_file(canonical / "index.html"))
    return unexpected("expected share/dist directory (got " + key + ")");

  std::optional<std::string> url;
  {
    const std::lock_guard lock(mu_);
    const auto it = handles_.find(key);
    // An entry whose stop flag is set belongs to a server whose loop has ended, so it counts as
    // absent.
    if (it != handles_.end() && !it->second.stop->load(std::memory_order_acquire)) url = it->second.url;
  }
  if (!url) {
    // Never under the lock: a start and the readiness wait take time.
    auto server = start_preview_server(canonical, limits_);
    if (!server) return unexpected(server.error());
    std::string fresh = "http://127.0.0.1:" + std::to_string(server->port) + site_path(canonical);
    const std::lock_guard lock(mu_);
    const auto it = handles_.find(key);
    // Checked again: another thread may have started a server for this key while the lock was
    // released.
    if (it != handles_.end() && !it->second.stop->load(std::memory_order_acquire)) {
      // Another start of the same folder won: this server ends.
      server->stop->store(true, std::memory_order_release);
      url = it->second.url;
    } else {
      // insert_or_assign replaces a stopped entry left under the same key.
      handles_.insert_or_assign(key, Handle{fresh, server->stop});
      url = std::move(fresh);
    }
  }
  // Runs for reused servers too, and outside the lock, since it can take about 2 s.
  if (auto ready = wait_preview_ready(*url); !ready) return unexpected(ready.error());
  return std::move(*url);
}

Expected<void> PreviewCache::stop(const std::optional<std::string>& path) {
  std::string key;
  if (path) {
    if (auto ok = reject_path_traversal(*path); !ok) return ok;
    std::error_code ec;
    const Path canonical = std::filesystem::canonical(Path(*path), ec);
    // A path that cannot be made canonical is matched by its raw text; success is returned even
    // when nothing matched.
    key = ec ? *path : text::sanitize(canonical.native());
  }
  const std::lock_guard lock(mu_);
  for (auto it = handles_.begin(); it != handles_.end();) {
    if (path && it->first != key) {
      ++it;
      continue;
    }
    // The flag ends the server's accept loop; erasing the entry makes the next serve of that
    // folder start a new server.
    it->second.stop->store(true, std::memory_order_release);
    it = handles_.erase(it);
  }
  return {};
}

}  // namespace mirn::desktop
