/*
 * Serves scripted HTTP answers on a loopback port from one background thread. The constructor
 * binds a loopback socket to a port the system picks, builds a self-signed certificate and TLS
 * context when asked, and then starts serve(). serve() polls the listening socket and a stop pipe,
 * and hands each accepted connection to handle(). handle() reads the request, records it and
 * copies its route under the mutex, then writes the reply outside the lock, so route() and
 * requests() can run on the test's thread meanwhile. The destructor writes to the stop pipe, which
 * ends both the poll and any wait inside handle(), and then joins the thread.
 */
#include "common/testing/stub_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace mirn::testing {

namespace {

// Cap on the bytes read while looking for the end of the head (1 MiB); handle() also stops reading
// a body once it passes sixteen times this.
constexpr std::size_t kMaxHead = 1 << 20;

// ASCII-only lowering, used to compare header names without regard to case; other bytes pass
// through unchanged.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// The reason phrase for the status line; an unlisted status still gets a well-formed line, as in
// "HTTP/1.1 418 Status".
const char* reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

struct StubServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

// Both names are lowered before comparing, so "content-type" finds "Content-Type"; headers are
// kept in arrival order, so the first match wins.
std::optional<std::string> StubRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return std::nullopt;
}

namespace {

// One accepted connection, plain or TLS.
class Connection {
 public:
  // With a context, the TLS handshake runs here and blocks until the client completes or fails it;
  // a failed handshake leaves ok() false and handle() drops the connection. Without a context the
  // socket is used plain.
  Connection(int fd, SSL_CTX* ctx) : fd_(fd) {
    if (!ctx) return;
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd);
    if (SSL_accept(ssl_) != 1) ok_ = false;
  }
  // Owns the accepted descriptor, so the socket is closed however handle() returns; when TLS is in
  // use, a close notification is sent first.
  ~Connection() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::close(fd_);
  }
  bool ok() const { return ok_; }
  // One read of at most size bytes; zero or a negative value means the peer closed or an error
  // occurred, and handle() treats both as the end.
  long read(char* buf, std::size_t size) {
    if (ssl_) return SSL_read(ssl_, buf, static_cast<int>(size));
    return ::recv(fd_, buf, size, 0);
  }
  // Loops until every byte is out, because one send or SSL_write may take only part of them.
  // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process; a failed write
  // returns false and the caller abandons the reply.
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const long n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                          : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
};

// A certificate for 127.0.0.1, ::1 and localhost, signed by its own key.
void make_certificate(const std::filesystem::path& pem, SSL_CTX* ctx) {
  // One fresh P-256 key serves both the PEM file the client trusts and the server context; the
  // certificate is valid from an hour before now until a day after.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, which the extensions below need.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24L * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // The issuer is the certificate's own subject, so it is self-signed.
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  // The subjectAltName covers every host base() can return, plus localhost; CA:TRUE with
  // keyCertSign lets the client use this same file as its trust anchor.
  const std::pair<int, const char*> extensions[] = {
      {NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost"},
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "critical,digitalSignature,keyCertSign"},
  };
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  X509_sign(cert, key, EVP_sha256());
  FILE* out = std::fopen(pem.c_str(), "w");
  if (!out) throw std::runtime_error("stub server: cannot write " + pem.string());
  PEM_write_X509(out, cert);
  std::fclose(out);
  if (SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1) {
    throw std::runtime_error("stub server: the certificate does not load");
  }
  X509_free(cert);
  EVP_PKEY_free(key);
}

}  // namespace

// Binds port 0 on the loopback address of the chosen family, so the system assigns a free port;
// getsockname reads it back for base() and port(). When the machine has no ::1, bind fails and the
// constructor throws the runtime_error.
StubServer::StubServer(bool tls, Family family) : tls_(tls), family_(family) {
  const int domain = family == Family::kIpv4 ? AF_INET : AF_INET6;
  listen_fd_ = ::socket(domain, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("stub server: no socket");
  int bound = -1;
  if (family == Family::kIpv4) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } else {
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  if (bound != 0 || ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("stub server: cannot listen on the loopback interface");
  }
  sockaddr_storage name{};
  socklen_t size = sizeof name;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&name), &size);
  port_ = ntohs(family == Family::kIpv4 ? reinterpret_cast<sockaddr_in*>(&name)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&name)->sin6_port);
  // The pipe must exist before the thread starts, because serve() and handle() poll its read end.
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("stub server: no pipe");
  if (tls_) {
    // mkdtemp rewrites the XXXXXX inside the buffer it is given, so the string's own data is
    // passed. The folder holds ca.pem and is removed with its contents by the destructor.
    std::string dir = (std::filesystem::temp_directory_path() / "mirn-stub-XXXXXX").string();
    if (!::mkdtemp(dir.data())) throw std::runtime_error("stub server: no temporary folder");
    dir_ = dir;
    ca_file_ = dir_ / "ca.pem";
    tls_state_ = std::make_unique<Tls>();
    tls_state_->ctx = SSL_CTX_new(TLS_server_method());
    make_certificate(ca_file_, tls_state_->ctx);
  }
  // Started last, so the thread sees a fully set-up server.
  thread_ = std::thread([this] { serve(); });
}

StubServer::~StubServer() {
  // The byte is never read, so the pipe stays readable: serve() returns at its next poll, and a
  // handler in a delay or drip pause gives up at once. The join comes before closing the
  // descriptors that the thread polls.
  const char stop = 1;
  (void)!::write(stop_pipe_[1], &stop, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// Replaces any earlier route for the same target. handle() copies the route under the lock, so a
// change only affects requests that arrive after it.
void StubServer::route(const std::string& target, StubRoute route) {
  const std::lock_guard<std::mutex> hold(mutex_);
  routes_[target] = std::move(route);
}

std::string StubServer::base() const {
  const std::string host = family_ == Family::kIpv4 ? "127.0.0.1" : "[::1]";
  return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_);
}

// Returns a copy taken under the lock, so the test can read it while the server thread appends.
std::vector<StubRequest> StubServer::requests() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return requests_;
}

// Connections are handled one after another on this thread, so a slow route holds up the next
// client. EINTR retries the poll; any other poll error ends serving. A readable stop pipe ends the
// loop before any pending connection is accepted.
void StubServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) handle(fd);
  }
}

void StubServer::handle(int fd) {
  Connection conn(fd, tls_state_ ? tls_state_->ctx : nullptr);
  if (!conn.ok()) return;
  // Waits on the stop pipe and on the client, so a stalled route holds up
  // neither the test's end nor the next connection once the client gives up.
  const auto wait = [this, fd](std::chrono::milliseconds ms) {
    pollfd fds[2] = {{stop_pipe_[0], POLLIN, 0}, {fd, POLLIN, 0}};
    // True only when the full time passes with neither side readable; a stop byte, client data or
    // a client hang-up returns false, and the handler then drops the connection.
    return ::poll(fds, 2, static_cast<int>(ms.count())) == 0;
  };
  std::string data;
  std::size_t head_end = std::string::npos;
  char buf[16384];
  // The size check comes before each read, so a head that grows past kMaxHead without a blank line
  // ends the connection with no reply.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (data.size() > kMaxHead) return;
    const long n = conn.read(buf, sizeof buf);
    if (n <= 0) return;
    data.append(buf, static_cast<std::size_t>(n));
  }
  StubRequest request;
  const std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  // Splits a request line such as "GET /a?b=1 HTTP/1.1" at its first two spaces into method "GET"
  // and target "/a?b=1"; the version is not kept.
  const std::string first = head.substr(0, line_end);
  const std::size_t sp1 = first.find(' ');
  const std::size_t sp2 = first.find(' ', sp1 + 1);
  request.method = first.substr(0, sp1);
  request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t content_length = 0;
  // Walks the header lines after the request line and skips any line without a colon. Leading
  // spaces of a value are dropped and trailing ones kept. Every Content-Length line sets the
  // expected body size, so a later one overrides an earlier one.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    request.headers.emplace_back(line.substr(0, colon), value);
    if (lower(line.substr(0, colon)) == "content-length") content_length = std::strtoull(value.c_str(), nullptr, 10);
  }
  // Bytes already read past the blank line start the body. Reading goes on until Content-Length is
  // reached, the peer stops, or the body passes sixteen times kMaxHead.
  request.body = data.substr(head_end + 4);
  while (request.body.size() < content_length && request.body.size() <= kMaxHead * 16) {
    const long n = conn.read(buf, sizeof buf);
    if (n <= 0) break;
    request.body.append(buf, static_cast<std::size_t>(n));
  }
  StubRoute route;
  {
    // The request is recorded before its route is looked up, so an unrouted request still appears
    // in requests(). The route is copied so that the reply is built without holding the lock.
    const std::lock_guard<std::mutex> hold(mutex_);
    requests_.push_back(request);
    const auto it = routes_.find(request.target);
    if (it == routes_.end()) {
      route.status = 404;
      route.body = "no route";
    } else {
      route = it->second;
    }
  }
  // A delay cut short by the stop pipe or by the client ends the connection with no reply.
  if (route.delay.count() > 0 && !wait(route.delay)) return;
  // A redirect overrides the route's status with 302 and adds Location after the route's own
  // headers.
  if (!route.redirect_to.empty()) {
    route.status = 302;
    route.headers.emplace_back("Location", route.redirect_to);
  }
  std::string reply = "HTTP/1.1 " + std::to_string(route.status) + " " + reason_of(route.status) + "\r\n";
  for (const auto& [key, value] : route.headers) reply.append(key).append(": ").append(value).append("\r\n");
  // Content-Length always gives the full body size, even when close_mid_body sends only half, so
  // the client sees a body that ends early. Connection: close matches the
  // one-request-per-connection handling.
  reply += "Content-Length: " + std::to_string(route.body.size()) + "\r\nConnection: close\r\n\r\n";
  if (!conn.write(reply)) return;
  std::string_view body = route.body;
  // Half is rounded down: a 5-byte body sends 2 bytes.
  if (route.close_mid_body) body = body.substr(0, body.size() / 2);
  // With drip_bytes 0 the whole body goes out in one write. For example, 10 bytes with drip_bytes
  // 4 go out as 4, 4 and 2 bytes, with a pause after each of the first two pieces only.
  const std::size_t piece = route.drip_bytes > 0 ? route.drip_bytes : body.size();
  while (!body.empty()) {
    const std::string_view part = body.substr(0, piece);
    if (!conn.write(part)) return;
    body.remove_prefix(part.size());
    if (!body.empty() && route.drip_pause.count() > 0 && !wait(route.drip_pause)) return;
  }
}

}  // namespace mirn::testing
