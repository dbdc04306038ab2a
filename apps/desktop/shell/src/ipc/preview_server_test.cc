/*
 * Tests the loopback preview server at two levels. Pure functions (answer_request,
 * content_type_for, http_head) get hand-built heads and a temporary site, with no socket involved.
 * Live servers from start_preview_server are reached through raw sockets. Site builds the folder
 * every test serves, with links that lead out of it and into it, and a 16 MiB file that outlasts a
 * slow reader. Live tests end by storing true in the server's stop flag. Effects that land
 * asynchronously, such as the port refusing connections or the flag being set, are polled for up
 * to 30 s (3000 × 10 ms).
 */
#include "ipc/preview_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::TempDir;

// A built site, and beside it a folder whose name begins like the site's.
class Site {
 public:
  // dist2 sits beside dist and its name begins with "dist", so a check that only compared path
  // prefixes would let dist2/secret.txt through. link-out points there by an absolute path, while
  // link-in points to a file inside by a relative one.
  Site() {
    dir_.write("dist/index.html", "<h1>home</h1>");
    dir_.write("dist/tree/index.html", "tree page");
    dir_.write("dist/tree/family.ged", "0 HEAD\n");
    dir_.write("dist/tree/UPPER.GED", "0 TRLR\n");
    dir_.write("dist/notes.txt", "notes");
    dir_.write("dist/a b.html", "spaced");
    // The name is built as a std::string so that the single control byte becomes the whole file
    // name before ".txt".
    dir_.write(std::string("dist/\x0f.txt"), "control");
    // 16 << 20 bytes is 16 MiB, enough that a client which reads slowly or stops reading leaves
    // the reply unfinished for a while.
    dir_.write("dist/big.bin", std::string(16 << 20, 'b'));
    dir_.write("dist2/secret.txt", "secret");
    // canonical resolves the temporary path, so root() has the canonical form start_preview_server
    // requires, and the links below are made from resolved paths.
    root_ = std::filesystem::canonical(dir_.path() / "dist");
    std::filesystem::create_symlink(root_.parent_path() / "dist2" / "secret.txt", root_ / "link-out");
    std::filesystem::create_symlink("tree/family.ged", root_ / "link-in");
  }
  const Path& root() const { return root_; }

 private:
  TempDir dir_;
  Path root_;
};

// answer_request only compares this number with the Host header, so no socket is bound to it.
constexpr std::uint16_t kPort = 4242;

std::string head_for(std::string_view request_line, std::string_view host = "127.0.0.1:4242") {
  std::string head(request_line);
  head += "\r\nUser-Agent: test\r\n";
  if (!host.empty()) head += "Host: " + std::string(host) + "\r\n";
  return head + "\r\n";
}

// The body of a reply: its text, or what its file holds.
std::string body_text(const PreviewReply& reply) {
  // A refusal carries its text, while a served file is read with pread at offset 0, so the
  // descriptor's current position does not matter.
  if (!reply.file) return reply.body;
  std::string bytes(reply.file->size(), '\0');
  EXPECT_EQ(::pread(reply.file->fd(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return bytes;
}

// Each case pairs a full head with its status, type and body; status 0 marks a head that must get
// no reply at all. The cases show that the query is cut off before the path is checked, so its
// "/../" is harmless. Percent escapes are decoded, so %74 reaches "tree". A ".." anywhere in a
// segment, literal, escaped or inside a name like x..y, is 400. Doubled slashes collapse, and a
// link leading outside the root is 403 while one inside is served.
TEST(PreviewServer, AnswersEachTargetFromTheSiteOnly) {
  const Site site;
  struct Case {
    std::string head;
    int status;  // 0: no reply at all
    std::string type;
    std::string body;
  };
  const std::string html = "text/html; charset=utf-8", ged = "text/plain; charset=utf-8";
  // Beyond the path, the Host cases show these rules: the port must match, and a host without a
  // port is refused. The name compares in any case, bare LF line ends and a lowercase header name
  // are accepted, and a second Host makes the whole request forbidden.
  const std::vector<Case> cases = {
      {head_for("GET / HTTP/1.1"), 200, html, "<h1>home</h1>"},
      {head_for("GET /tree/ HTTP/1.1"), 200, html, "tree page"},
      {head_for("GET /tree HTTP/1.1"), 0, "", ""},  // a folder
      {head_for("GET /tree/family.ged?x=/../y HTTP/1.1"), 200, ged, "0 HEAD\n"},
      {head_for("GET /a%20b.html HTTP/1.1"), 200, html, "spaced"},
      {head_for("GET /%74ree/family.ged HTTP/1.1"), 200, ged, "0 HEAD\n"},
      {head_for("GET /%+f.txt HTTP/1.1"), 200, "application/octet-stream", "control"},
      {head_for("GET /%zz HTTP/1.1"), 404, "text/plain", "not found"},
      {head_for("GET /../dist2/secret.txt HTTP/1.1"), 400, "text/plain", "bad path"},
      {head_for("GET /%2e%2E/dist2/secret.txt HTTP/1.1"), 400, "text/plain", "bad path"},
      {head_for("GET /tree/x..y.html HTTP/1.1"), 400, "text/plain", "bad path"},
      {head_for("GET /index.html%00.png HTTP/1.1"), 404, "text/plain", "not found"},
      {head_for("GET //tree//index.html HTTP/1.1"), 200, html, "tree page"},
      {head_for("GET /link-out HTTP/1.1"), 403, "text/plain", "forbidden"},
      {head_for("GET /link-in HTTP/1.1"), 200, ged, "0 HEAD\n"},
      {head_for("GET"), 200, html, "<h1>home</h1>"},
      {head_for("HEAD / HTTP/1.1"), 200, html, "<h1>home</h1>"},
      {head_for("POST /tree/ HTTP/1.1"), 200, html, "tree page"},
      {head_for("GET /tree/UPPER.GED HTTP/1.1"), 200, ged, "0 TRLR\n"},
      {head_for("GET /notes.txt HTTP/1.1"), 200, "application/octet-stream", "notes"},
      {head_for("GET /missing.html HTTP/1.1"), 404, "text/plain", "not found"},
      // Only pages of the preview's own origin get an answer.
      {head_for("GET / HTTP/1.1", ""), 403, "text/plain", "forbidden"},
      {head_for("GET / HTTP/1.1", "evil.example"), 403, "text/plain", "forbidden"},
      {head_for("GET / HTTP/1.1", "evil.example:4242"), 403, "text/plain", "forbidden"},
      {head_for("GET / HTTP/1.1", "127.0.0.1"), 403, "text/plain", "forbidden"},
      {head_for("GET / HTTP/1.1", "127.0.0.1:4243"), 403, "text/plain", "forbidden"},
      {head_for("GET / HTTP/1.1", "LocalHost:4242"), 200, html, "<h1>home</h1>"},
      {"GET / HTTP/1.1\nhost:127.0.0.1:4242\n\n", 200, html, "<h1>home</h1>"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:4242\r\nHost: evil.example\r\n\r\n", 403, "text/plain", "forbidden"},
      // A Host after the blank line is body, and after 4096 bytes unseen.
      {"GET / HTTP/1.1\r\n\r\nHost: 127.0.0.1:4242\r\n", 403, "text/plain", "forbidden"},
      {"GET / HTTP/1.1\r\nX-Fill: " + std::string(5000, 'f') + "\r\nHost: 127.0.0.1:4242\r\n\r\n", 403, "text/plain",
       "forbidden"},
  };
  for (const Case& c : cases) {
    const auto reply = answer_request(site.root(), c.head, kPort);
    if (c.status == 0) {
      // The head is streamed on failure so the failing case can be named.
      EXPECT_FALSE(reply) << c.head;
      continue;
    }
    ASSERT_TRUE(reply) << c.head;
    EXPECT_EQ(reply->status, c.status) << c.head;
    EXPECT_EQ(reply->content_type, c.type) << c.head;
    EXPECT_EQ(body_text(*reply), c.body) << c.head;
    // body_size must agree with the bytes, which checks that ServedFile's recorded size matches
    // the file.
    EXPECT_EQ(reply->body_size(), c.body.size()) << c.head;
  }
}

// Each name converts to a Path. An extension matches in any case. ".txt" is octet-stream while
// ".ged" is UTF-8 text. ".html" alone counts as a dotfile with no extension in std::filesystem
// terms, so it falls back like "Makefile".
TEST(PreviewServer, ContentTypesByExtensionInAnyCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.html", "text/html; charset=utf-8"},
      {"a.HTM", "text/html; charset=utf-8"},
      {"a.js", "application/javascript"},
      {"a.css", "text/css"},
      {"a.Json", "application/json"},
      {"a.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"a.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.woff", "font/woff"},
      {"a.woff2", "font/woff2"},
      {"a.ged", "text/plain; charset=utf-8"},
      {"a.txt", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
      {".html", "application/octet-stream"},
      {"a.\xff", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for(name), type) << name;
}

TEST(PreviewServer, TheHeadHasNoCrossOriginGrant) {
  // Built by aggregate order: status, content_type, body. The expected head lists exactly these
  // headers, so any added header, such as a cross-origin grant, fails the test. Content-Length 9
  // is the length of "not found".
  const std::string head = http_head(PreviewReply{404, "text/plain", "not found"});
  EXPECT_EQ(head,
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n"
            "Cache-Control: no-store\r\n\r\n");
}

// A client of the loopback server.
class Client {
 public:
  // A nonzero receive_buffer shrinks SO_RCVBUF before connecting, so the server's writes stall
  // soon after the client stops reading. TCP_NODELAY sends each send() at once, which the
  // split-head check needs. The connect result is kept rather than asserted, so a refused
  // connection can be observed.
  explicit Client(std::uint16_t port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a write to a connection the server already closed into an error instead of
  // a SIGPIPE that would end the test process.
  void send(std::string_view bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), bytes.size()); }
  // Everything until the server closes (bounded by a minute).
  std::string read_all(std::size_t limit = SIZE_MAX) {
    // Reading ends when recv returns 0 at the server's close or fails, when `limit` bytes have
    // arrived, or after 60 s with nothing. std::min keeps read_all(1000) from taking more than
    // 1000 bytes, so the rest stays for a later call.
    std::string got;
    char buf[65536];
    while (got.size() < limit) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 60'000) <= 0) {
        ADD_FAILURE() << "the server neither answered nor closed";
        break;
      }
      const ssize_t r = ::recv(fd_, buf, std::min(sizeof buf, limit - got.size()), 0);
      if (r <= 0) break;
      got.append(buf, static_cast<std::size_t>(r));
    }
    return got;
  }
  // Whether anything (data or the end) arrives within `ms`.
  bool readable_within(int ms) {
    pollfd p{fd_, POLLIN, 0};
    // A positive poll result counts both data and the peer's close as readable.
    return ::poll(&p, 1, ms) > 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string get(std::uint16_t port, const std::string& target) {
  Client c(port);
  // The Host header names this port so the origin check passes.
  c.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  return c.read_all();
}

std::string body_of(const std::string& reply) {
  const auto end = reply.find("\r\n\r\n");
  // An empty string when no blank line arrived, as when the server closes without a reply.
  return end == std::string::npos ? "" : reply.substr(end + 4);
}

TEST(PreviewServer, ServesOverTheLoopbackAndStopsOnItsFlag) {
  const Site site;
  auto server = start_preview_server(site.root());
  ASSERT_TRUE(server) << server.error();
  const std::uint16_t port = server->port;
  EXPECT_EQ(get(port, "/tree/family.ged"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 7\r\n"
            "Connection: close\r\nCache-Control: no-store\r\n\r\n0 HEAD\n");

  // A head that arrives in two segments.
  Client split(port);
  // With TCP_NODELAY and a 50 ms pause, the two halves reach the server as separate reads, so the
  // head must be gathered across them.
  split.send("GET /tree/ HTTP/1.1\r\nHo");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  split.send("st: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  EXPECT_EQ(body_of(split.read_all()), "tree page");

  // Many at once, more than the connection threads: every one is answered.
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  // 8 threads × 25 requests = 200 answers expected.
  for (int t = 0; t < 8; ++t)
    clients.emplace_back([&] {
      for (int i = 0; i < 25; ++i)
        if (body_of(get(port, "/")) == "<h1>home</h1>") ++answered;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered, 200);

  // A reply under way when the flag is set still arrives whole.
  Client slow(port);
  slow.send("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  // The first 1000 bytes prove the reply is under way before the flag is set. The rest must still
  // bring the whole 16 MiB body.
  std::string got = slow.read_all(1000);
  server->stop->store(true);
  got += slow.read_all();
  EXPECT_EQ(body_of(got).size(), 16u << 20);
  bool refused = false;
  // The accept loop notices the flag asynchronously, so a refused connect is awaited for up to 30
  // s.
  for (int i = 0; i < 3000 && !refused; ++i) {
    refused = !Client(port).connected();
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(refused);
}

TEST(PreviewServer, StalledClientsLoseTheirConnection) {
  const Site site;
  PreviewLimits limits;
  // With 200 ms deadlines and one reply thread, each stall below ends quickly and any waiting
  // client shows up.
  limits.head_deadline = std::chrono::milliseconds(200);
  limits.reply_deadline = std::chrono::milliseconds(200);
  limits.max_connections = 1;
  auto server = start_preview_server(site.root(), limits);
  ASSERT_TRUE(server) << server.error();
  const std::uint16_t port = server->port;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";

  // Nothing, or a head that never ends: closed without a reply.
  Client silent(port);
  // Sending nothing, the client is closed at the head deadline, so read_all sees the close with no
  // bytes.
  EXPECT_EQ(silent.read_all(), "");
  Client trickle(port);
  // One line without the blank line never completes the head, so the head deadline closes it
  // unanswered.
  trickle.send("GET / HTTP/1.1\r\n");
  EXPECT_EQ(trickle.read_all(), "");

  // A client that stops reading a large file holds the only connection
  // thread until the reply deadline; the next client waits, then is served.
  Client stuck(port, 4096);
  stuck.send("GET /big.bin HTTP/1.1\r\n" + host);
  // Waits until the reply has begun, so the reply thread is taken before `next` connects.
  while (!stuck.readable_within(60'000)) {
  }
  Client next(port);
  next.send("GET /notes.txt HTTP/1.1\r\n" + host);
  // `next` is served only once the reply deadline frees the one reply thread from `stuck`.
  EXPECT_EQ(body_of(next.read_all()), "notes");
  // The cut at the reply deadline leaves `stuck` with fewer bytes than the 16 MiB body.
  EXPECT_LT(stuck.read_all().size(), 16u << 20);
  server->stop->store(true);
}

TEST(PreviewServer, ClientsThatSendNothingHoldNoReplyThread) {
  const Site site;
  PreviewLimits limits;
  limits.max_connections = 1;
  // A five-minute head deadline means the silent clients below are never closed during the test.
  // The request is answered only if unfinished heads take no reply thread, with the only one left
  // free.
  limits.head_deadline = std::chrono::minutes(5);
  auto server = start_preview_server(site.root(), limits);
  ASSERT_TRUE(server) << server.error();
  std::vector<std::unique_ptr<Client>> silent;
  for (int i = 0; i < 5; ++i) silent.push_back(std::make_unique<Client>(server->port));
  EXPECT_EQ(body_of(get(server->port, "/notes.txt")), "notes");
  server->stop->store(true);
}

// The listening socket of this process on that port.
int listener_of(std::uint16_t port) {
  // Scans this process's descriptors for an IPv4 socket bound to `port` with SO_ACCEPTCONN set.
  // Entries that are not sockets, including "." and ".." (which atoi reads as 0), fail getsockname
  // and are skipped.
  DIR* fds = ::opendir("/proc/self/fd");
  int found = -1;
  while (dirent* e = ::readdir(fds)) {
    const int fd = std::atoi(e->d_name);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
        ntohs(addr.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
        listening)
      found = fd;
  }
  ::closedir(fds);
  return found;
}

// Shutting down the listening socket makes every later accept fail. The accept loop must then set
// the stop flag itself, since nobody else stores it here.
TEST(PreviewServer, ALoopThatEndsByItselfSetsItsFlag) {
  const Site site;
  auto server = start_preview_server(site.root());
  ASSERT_TRUE(server) << server.error();
  const int listener = listener_of(server->port);
  ASSERT_GE(listener, 0);
  // Accepting fails for good: the loop ends, and says so.
  ::shutdown(listener, SHUT_RDWR);
  for (int i = 0; i < 3000 && !server->stop->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(server->stop->load());
}

// Linux keeps at most 15 characters of a thread name, and "mirn-local-prev" is exactly 15. comm
// lists each thread's name, so the loop waits up to 30 s for the server's thread to appear under
// it.
TEST(PreviewServer, ThreadNamesFitTheSystemsLimit) {
  const Site site;
  auto server = start_preview_server(site.root());
  ASSERT_TRUE(server) << server.error();
  bool seen = false;
  for (int i = 0; i < 3000 && !seen; ++i) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      seen = seen || name == "mirn-local-prev";
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
  server->stop->store(true);
}

}  // namespace
}  // namespace mirn::desktop
