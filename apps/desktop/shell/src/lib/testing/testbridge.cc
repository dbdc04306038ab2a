// mirn-desktop-testbridge: the real registry without GTK, for browser tests.
// Serves the embedded interface and POST /__mirn/invoke on 127.0.0.1 at a
// free port, behind a per-run token; a foreign Host or Origin is refused.
// It prints {"url", "token"} as its first line and ends when its standard
// input closes or its time is up. File dialogs are answered from a file, as
// the headless driver answers them. Never installed.
//   mirn-desktop-testbridge [SECONDS] [--pick-answer FILE] [--pick-log FILE]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/ids.h"
#include "common/json.h"
#include "headless/scripted_dialog.h"
#include "lib/registry.h"
#include "lib/scheme.h"

namespace mirn::desktop::shell {
namespace {

constexpr std::size_t kMaxBody = 18u * 1024 * 1024;

struct Server {
  int port = 0;
  std::string token;
  std::string vendor_origin;
  Dispatch dispatch;
};

struct Request {
  std::string method, target;
  std::string host, origin, token, content_type;
  std::string body;
};

bool read_request(int fd, Request& request) {
  std::string data;
  char buffer[65536];
  std::size_t header_end = std::string::npos;
  while (header_end == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    header_end = data.find("\r\n\r\n");
    if (data.size() > 65536 && header_end == std::string::npos) return false;
  }
  std::size_t length = 0;
  std::size_t pos = data.find("\r\n");
  const std::string line = data.substr(0, pos);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
  request.method = line.substr(0, sp1);
  request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  while (pos < header_end) {
    const std::size_t next = data.find("\r\n", pos + 2);
    const std::string header = data.substr(pos + 2, next - pos - 2);
    pos = next;
    const auto colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string name = header.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = header.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (name == "host") request.host = value;
    if (name == "origin") request.origin = value;
    if (name == "x-mirn-token") request.token = value;
    if (name == "content-length") length = std::strtoull(value.c_str(), nullptr, 10);
  }
  if (length > kMaxBody) return false;
  request.body = data.substr(header_end + 4);
  while (request.body.size() < length) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  request.body.resize(length);
  return true;
}

void send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void respond(int fd, int status, std::string_view type, std::string_view body,
             const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") + "\r\n";
  head += "Content-Type: " + std::string(type) + "\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\nConnection: close\r\nCache-Control: no-store\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  send_all(fd, head + "\r\n");
  send_all(fd, std::string(body));
}

void serve(const Server& server, int fd) {
  Request request;
  if (!read_request(fd, request)) return respond(fd, 400, "text/plain", "bad request");
  const std::string self = "127.0.0.1:" + std::to_string(server.port);
  // A page of another site, or a name that resolves here, gets nothing.
  if (request.host != self) return respond(fd, 403, "text/plain", "foreign host");
  if (!request.origin.empty() && request.origin != "http://" + self)
    return respond(fd, 403, "text/plain", "foreign origin");

  if (request.target == "/__mirn/invoke") {
    if (request.method != "POST") return respond(fd, 405, "text/plain", "POST only");
    if (request.token != server.token) return respond(fd, 403, "text/plain", "bad token");
    std::promise<Outcome> answered;
    auto outcome = answered.get_future();
    server.dispatch(std::move(request.body), [&answered](Outcome o) { answered.set_value(std::move(o)); });
    return respond(fd, 200, "application/json", reply_text(outcome.get()));
  }
  if (request.method != "GET") return respond(fd, 405, "text/plain", "GET only");
  const SchemeReply reply = serve_scheme(std::string(kAppOrigin) + request.target, server.vendor_origin);
  respond(fd, reply.status, reply.mime_type, reply.body, reply.headers);
}

}  // namespace
}  // namespace mirn::desktop::shell

int main(int argc, char** argv) {
  using namespace mirn::desktop::shell;
  std::signal(SIGPIPE, SIG_IGN);
  int seconds = 600;
  std::optional<mirn::desktop::Path> pick_answer, pick_log;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--pick-answer" || arg == "--pick-log") && i + 1 < argc) {
      (arg == "--pick-answer" ? pick_answer : pick_log) = mirn::desktop::Path(argv[++i]);
    } else {
      seconds = std::atoi(argv[i]);
    }
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("mirn-desktop-testbridge: listen");
    return 1;
  }
  static Server server;
  server.port = ntohs(address.sin_port);
  server.token = mirn::ids::uuid4();
  server.vendor_origin = MIRN_VENDOR_ORIGIN;
  server.dispatch =
      registry_dispatch(std::make_shared<mirn::desktop::headless::ScriptedFileDialog>(pick_answer, pick_log));
  const mirn::Json hello = {{"url", "http://127.0.0.1:" + std::to_string(server.port) + "/"}, {"token", server.token}};
  std::printf("%s\n", mirn::json::compact_raw(hello).c_str());
  std::fflush(stdout);

  // Ends when whoever started it goes away, or when its time is up.
  std::thread([] {
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();
  std::thread([seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(seconds > 0 ? seconds : 600));
    std::fprintf(stderr, "mirn-desktop-testbridge: time is up\n");
    std::_Exit(0);
  }).detach();

  while (true) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([fd] {
      serve(server, fd);
      ::close(fd);
    }).detach();
  }
}
