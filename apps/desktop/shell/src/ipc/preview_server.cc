#include "ipc/preview_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/text.h"

namespace mirn::desktop {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeadLimit = 4096;
constexpr auto kIdlePass = std::chrono::milliseconds(20);
// Connections whose head is still arriving; more wait in the backlog.
constexpr std::size_t kMaxPendingHeads = 512;

std::string system_text(int error) { return std::strerror(error); }

// What the accept loop and its connection threads share.
struct Server {
  Path root;
  std::uint16_t port = 0;
  PreviewLimits limits;
  StopFlag stop;
  std::mutex mu;
  std::size_t active = 0;
};

void name_thread(std::string_view name) {
  // The system keeps 15 bytes of a thread's name.
  const std::string cut(name.substr(0, 15));
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    default:
      return "Error";
  }
}

PreviewReply plain(int status, std::string_view body) { return {status, "text/plain", std::string(body), {}}; }

// The head's lines up to its blank line, a "\r" before each "\n" dropped.
std::vector<std::string_view> head_lines(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const std::size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!lines.empty() && line.empty()) break;
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  return lines;
}

bool equals_ascii_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Exactly one Host header, naming this server on the loopback address: a
// page of another origin, or one reached through a name rebound to
// 127.0.0.1, never gets the family tree.
bool names_this_server(const std::vector<std::string_view>& lines, std::uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  std::optional<std::string_view> host;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !equals_ascii_folded(line.substr(0, colon), "host")) continue;
    if (host) return false;
    host = trim_blanks(line.substr(colon + 1));
  }
  if (!host) return false;
  return equals_ascii_folded(*host, "127.0.0.1" + suffix) || equals_ascii_folded(*host, "localhost" + suffix);
}

// The second white-space separated word of the request line, or "/".
std::string request_target(std::string_view line) {
  const std::u32string chars = text::decode(line);
  std::size_t i = 0;
  const auto skip = [&](bool white) {
    while (i < chars.size() && text::is_white_space(chars[i]) == white) ++i;
  };
  skip(true);
  skip(false);  // the method
  skip(true);
  const std::size_t start = i;
  skip(false);
  if (start == i) return "/";
  return text::encode(std::u32string_view(chars).substr(start, i - start));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two bytes that read as a number from 0 to 255 in hexadecimal,
// a "+" sign allowed; every other "%" stays.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int high = s[i + 1] == '+' ? 0 : hex_value(s[i + 1]);
      const int low = hex_value(s[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Containment by whole components: "dist2" is not under "dist".
bool is_under(const Path& path, const Path& root) {
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  (void)p;
  return r == root.end();
}

std::optional<ServedFile> open_regular(const Path& path) {
  // Non-blocking, so that a named pipe in the folder cannot hold the thread.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return ServedFile(fd, static_cast<std::uint64_t>(st.st_size));
}

// Waits until the socket is ready or the deadline has passed.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (n > 0) return true;  // an error or hang-up shows in the next call
    if (n < 0 && errno != EINTR) return false;
  }
}

bool has_blank_line(std::string_view bytes) {
  return bytes.find("\n\n") != std::string_view::npos || bytes.find("\n\r\n") != std::string_view::npos;
}

// A connection whose request head is still arriving: it holds a socket
// but no thread, so clients that send nothing or trickle cost no thread.
struct PendingHead {
  int fd = -1;
  std::string head;
  Clock::time_point deadline;
  bool complete = false;  // its blank line, 4096 bytes or the client's end came
};

// Reads what has arrived; false when the connection ends without a reply
// (nothing came before the client's end, or the connection failed).
bool read_more(PendingHead& p) {
  char buf[kHeadLimit];
  for (;;) {
    const std::size_t room = kHeadLimit - p.head.size();
    if (room == 0) return p.complete = true;
    const ssize_t r = ::recv(p.fd, buf, room, 0);
    if (r > 0) {
      // A blank line may straddle two segments.
      const std::size_t from = p.head.size() < 2 ? 0 : p.head.size() - 2;
      p.head.append(buf, static_cast<std::size_t>(r));
      if (has_blank_line(std::string_view(p.head).substr(from))) return p.complete = true;
    } else if (r == 0) {
      return p.complete = !p.head.empty();
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

bool send_all(int fd, std::string_view bytes, int flags, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t w = ::send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
    if (w > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(w));
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return false;
    } else if (w == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// The file's bytes straight from its descriptor, as many as its size said
// when it was opened.
bool send_file(int fd, const ServedFile& file, Clock::time_point deadline) {
  off_t offset = 0;
  const auto size = static_cast<off_t>(file.size());
  while (offset < size) {
    const ssize_t w = ::sendfile(fd, file.fd(), &offset, static_cast<std::size_t>(size - offset));
    if (w > 0) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return false;
    } else if (w == 0 || errno != EINTR) {
      return false;  // the file shrank, or the connection failed
    }
  }
  return true;
}

void serve_connection(const Server& server, int fd, const std::string& head) {
  const auto reply = answer_request(server.root, head, server.port);
  if (!reply) return;
  const auto deadline = Clock::now() + server.limits.reply_deadline;
  if (!send_all(fd, http_head(*reply), MSG_MORE, deadline)) return;
  if (reply->file) {
    send_file(fd, *reply->file, deadline);
  } else {
    send_all(fd, reply->body, 0, deadline);
  }
}

void close_connection(int fd) {
  ::shutdown(fd, SHUT_WR);
  // Unread request bytes would turn the close into a reset that can cut
  // the reply short at the client.
  char sink[4096];
  for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
  ::close(fd);
}

bool is_transient_accept_error(int error) {
  switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EPROTO:
      return true;
    default:
      return false;
  }
}

// Starts a reply thread for a complete head; false when it cannot.
bool start_connection(const std::shared_ptr<Server>& server, int fd, std::string head) {
  const auto done = [server] {
    const std::lock_guard lock(server->mu);
    --server->active;
  };
  {
    const std::lock_guard lock(server->mu);
    ++server->active;
  }
  try {
    std::thread([server, fd, head = std::move(head), done] {
      name_thread("mirn-preview-req");
      try {
        serve_connection(*server, fd, head);
      } catch (const std::exception&) {
        // Out of memory for a file: the connection ends without a reply.
      }
      close_connection(fd);
      done();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    done();
    return false;
  }
}

bool has_free_thread(Server& server) {
  const std::lock_guard lock(server.mu);
  return server.active < server.limits.max_connections;
}

// Accepts what waits in the backlog; false when accepting failed for good.
bool accept_waiting(int listener, std::vector<PendingHead>& pending, Clock::duration head_deadline) {
  while (pending.size() < kMaxPendingHeads) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      pending.push_back(PendingHead{fd, {}, Clock::now() + head_deadline});
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    if (!is_transient_accept_error(errno)) return false;
    // Out of descriptors or memory for a moment: the next pass tries again.
    std::this_thread::sleep_for(kIdlePass);
    return true;
  }
  return true;
}

void accept_loop(const std::shared_ptr<Server>& server, int listener) {
  name_thread("mirn-local-preview");
  std::vector<PendingHead> pending;
  // However the loop ends, the port closes and the flag says so, so that
  // the next start of this folder makes a new server.
  struct Ending {
    const Server& server;
    int listener;
    std::vector<PendingHead>& pending;
    ~Ending() {
      for (const PendingHead& p : pending) ::close(p.fd);
      ::close(listener);
      server.stop->store(true, std::memory_order_release);
    }
  } ending{*server, listener, pending};
  const auto drop_closed = [&] { std::erase_if(pending, [](const PendingHead& p) { return p.fd < 0; }); };
  try {
    std::vector<pollfd> fds;
    while (!server->stop->load(std::memory_order_acquire)) {
      // Complete heads get a reply thread in the order they came, while one
      // is free; the others wait for one.
      for (PendingHead& p : pending) {
        if (!p.complete || !has_free_thread(*server)) continue;
        if (!start_connection(server, p.fd, std::move(p.head))) ::close(p.fd);
        p.fd = -1;
      }
      drop_closed();

      auto now = Clock::now();
      Clock::duration wait = kIdlePass;
      fds.assign(1, pollfd{listener, static_cast<short>(pending.size() < kMaxPendingHeads ? POLLIN : 0), 0});
      for (const PendingHead& p : pending) {
        fds.push_back(pollfd{p.fd, static_cast<short>(p.complete ? 0 : POLLIN), 0});
        if (!p.complete) wait = std::min(wait, std::max(Clock::duration::zero(), p.deadline - now));
      }
      const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
      const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(wait_ms));
      if (ready < 0 && errno != EINTR && errno != ENOMEM) break;
      if (ready < 0) continue;

      now = Clock::now();
      for (std::size_t i = 0; i < pending.size(); ++i) {
        PendingHead& p = pending[i];
        bool keep = !fds[i + 1].revents || read_more(p);
        // A head that has not come in time gets no reply.
        if (keep && !p.complete && now >= p.deadline) keep = false;
        if (!keep) {
          ::close(p.fd);
          p.fd = -1;
        }
      }
      drop_closed();
      if (fds[0].revents && !accept_waiting(listener, pending, server->limits.head_deadline)) break;
    }
  } catch (const std::exception&) {
    // Ends the loop; the flag is set on the way out.
  }
}

}  // namespace

ServedFile::~ServedFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string_view content_type_for(const Path& path) {
  const std::string ext = path.extension().native();
  if (ext.size() < 2 || !text::is_valid_utf8(ext)) return "application/octet-stream";
  const std::string lower = text::lower(std::string_view(ext).substr(1));
  if (lower == "html" || lower == "htm") return "text/html; charset=utf-8";
  if (lower == "js") return "application/javascript";
  if (lower == "css") return "text/css";
  if (lower == "json") return "application/json";
  if (lower == "svg") return "image/svg+xml";
  if (lower == "png") return "image/png";
  if (lower == "jpg" || lower == "jpeg") return "image/jpeg";
  if (lower == "woff") return "font/woff";
  if (lower == "woff2") return "font/woff2";
  if (lower == "ged") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

std::optional<PreviewReply> answer_request(const Path& root, std::string_view head, std::uint16_t port) {
  const std::string text_head = text::sanitize(head.substr(0, kHeadLimit));
  const std::vector<std::string_view> lines = head_lines(text_head);
  if (!names_this_server(lines, port)) return plain(403, "forbidden");

  std::string target = request_target(lines.empty() ? std::string_view() : lines[0]);
  target.erase(std::min(target.find('?'), target.size()));
  const std::string decoded = text::sanitize(percent_decode(target));
  std::string rel = decoded.substr(std::min(decoded.find_first_not_of('/'), decoded.size()));
  if (rel.empty() || rel.ends_with('/')) rel += "index.html";
  if (rel.find("..") != std::string::npos) return plain(400, "bad path");
  // A C call would stop at a NUL and look up another file.
  if (rel.find('\0') != std::string::npos) return plain(404, "not found");

  const Path joined = root / rel;
  char* resolved = ::realpath(joined.c_str(), nullptr);
  if (!resolved) return plain(404, "not found");
  const Path canonical(resolved);
  std::free(resolved);
  if (!is_under(canonical, root)) return plain(403, "forbidden");
  auto file = open_regular(canonical);
  if (!file) return std::nullopt;
  return PreviewReply{200, content_type_for(canonical), {}, std::move(*file)};
}

std::string http_head(const PreviewReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " ";
  head += reason_phrase(reply.status);
  head += "\r\nContent-Type: ";
  head += reply.content_type;
  head += "\r\nContent-Length: " + std::to_string(reply.body_size());
  head += "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n";
  return head;
}

Expected<PreviewServer> start_preview_server(const Path& root, const PreviewLimits& limits) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return unexpected("bind local preview failed: " + system_text(errno));
  const auto fail = [listener](std::string prefix) -> Expected<PreviewServer> {
    const int error = errno;
    ::close(listener);
    return unexpected(prefix + system_text(error));
  };
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, limits.backlog) != 0)
    return fail("bind local preview failed: ");
  socklen_t len = sizeof addr;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return fail("local addr: ");
  const int flags = ::fcntl(listener, F_GETFL);
  if (flags < 0 || ::fcntl(listener, F_SETFL, flags | O_NONBLOCK) != 0) return fail("set_nonblocking: ");

  auto server = std::make_shared<Server>();
  server->root = root;
  server->port = ntohs(addr.sin_port);
  server->limits = limits;
  server->stop = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread([server, listener] { accept_loop(server, listener); }).detach();
  } catch (const std::system_error& e) {
    ::close(listener);
    return unexpected("spawn preview thread: " + system_text(e.code().value()));
  }
  return PreviewServer{server->port, server->stop};
}

}  // namespace mirn::desktop
