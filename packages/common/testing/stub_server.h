// A scripted HTTP server for tests: POSIX sockets on a thread of the test,
// listening on 127.0.0.1 (or ::1) at a free port, one request per
// connection. Each route answers with a status, headers and a body, after
// an optional delay, dripped in pieces or cut off halfway; every request is
// recorded. The TLS variant serves a certificate made at start for
// IP:127.0.0.1 and DNS:localhost, whose PEM file the client is told to trust.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mirn::testing {

struct StubRoute {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waits this long before answering (a stalled server); the server's stop
  // ends the wait at once.
  std::chrono::milliseconds delay{0};
  // Sends the body in pieces of this many bytes, pausing between them.
  std::size_t drip_bytes = 0;
  std::chrono::milliseconds drip_pause{0};
  // Announces the whole body, sends half of it and closes the connection.
  bool close_mid_body = false;
  // Answers 302 with this Location.
  std::string redirect_to;
};

struct StubRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (any case); nullopt when absent.
  std::optional<std::string> header(const std::string& name) const;
};

class StubServer {
 public:
  enum class Family { kIpv4, kIpv6 };
  // Throws std::runtime_error when it cannot listen (no ::1 on the machine).
  explicit StubServer(bool tls = false, Family family = Family::kIpv4);
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  // The route for a request target ("/api/settings", with its query when
  // one is sent); a target without a route gets 404.
  void route(const std::string& target, StubRoute route);
  // "http://127.0.0.1:PORT", "https://[::1]:PORT", ...
  std::string base() const;
  int port() const { return port_; }
  // The requests received so far, in order.
  std::vector<StubRequest> requests() const;
  // The certificate to trust for the TLS variant (empty path otherwise).
  const std::filesystem::path& ca_file() const { return ca_file_; }

 private:
  struct Tls;
  void serve();
  void handle(int fd);

  bool tls_;
  Family family_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
  std::unique_ptr<Tls> tls_state_;
  mutable std::mutex mutex_;
  std::map<std::string, StubRoute> routes_;
  std::vector<StubRequest> requests_;
  std::thread thread_;
};

}  // namespace mirn::testing
