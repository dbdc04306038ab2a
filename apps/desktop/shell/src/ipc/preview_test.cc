/*
 * Tests PreviewCache, which turns a site folder path into a running preview server and its URL,
 * and the probes http_get_status and wait_preview_ready. The Previews fixture writes sites into a
 * temporary folder and stops every server in TearDown. FixedServer answers one connection with
 * fixed bytes, so status parsing can be checked on exact replies.
 */
#include "ipc/preview.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::TempDir;

std::uint16_t port_of(const std::string& url) {
  const std::string rest = url.substr(std::string("http://127.0.0.1:").size());
  return static_cast<std::uint16_t>(std::stoi(rest.substr(0, rest.find('/'))));
}

std::string host_of(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

class Previews : public ::testing::Test {
 protected:
  TempDir dir;
  PreviewCache cache;
  // stop(nullopt) stops every server and must succeed even when none is running.
  void TearDown() override { EXPECT_TRUE(cache.stop(std::nullopt)); }
  Path site(const std::string& name, std::vector<std::string> files) {
    // Each file holds "x". canonical gives the same resolved form the cache derives from any
    // spelling of the path.
    for (const std::string& f : files) dir.write(name + "/" + f, "x");
    return std::filesystem::canonical(dir.path() / name);
  }
  std::string serve(const Path& path) {
    auto url = cache.serve(path.native());
    EXPECT_TRUE(url) << url.error();
    return url ? *url : "";
  }
};

TEST_F(Previews, OneServerPerFolderWhateverFormOfItsPath) {
  const Path dist = site("project/share/dist", {"index.html", "tree/index.html", "tree/family.ged"});
  const std::string url = serve(dist);
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:") && url.ends_with("/tree/")) << url;
  std::filesystem::create_symlink(dist, dir.path() / "link");
  // A trailing slash, a link to the folder and a "/./" spelling all resolve to the same folder, so
  // each returns the first URL and no second server.
  EXPECT_EQ(serve(dist.native() + "/"), url);
  EXPECT_EQ(serve(dir.path() / "link"), url);
  EXPECT_EQ(serve(dist / "." / ""), url);
  EXPECT_EQ(http_get_status(host_of(port_of(url)), "/tree/family.ged"), 200);

  // Stopped, the port closes and the next start takes a new one.
  ASSERT_TRUE(cache.stop((dir.path() / "link").native()));
  bool closed = false;
  for (int i = 0; i < 3000 && !closed; ++i) {
    // http_get_status gives nullopt when nothing answers; the closed port is awaited for up to 30
    // s.
    closed = !http_get_status(host_of(port_of(url)), "/");
    if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(closed);
  EXPECT_NE(serve(dist), url);
  // Stopping a folder that was never served succeeds and does nothing.
  EXPECT_TRUE(cache.stop((dir.path() / "never-served").native()));
}

TEST_F(Previews, TheURLFitsWhatTheSiteHolds) {
  // The URL's path follows which index the site holds: a root index.html gives "/", and
  // tree/topola/index.html gives "/tree/topola/".
  const std::string plain = serve(site("plain/dist", {"index.html"}));
  EXPECT_EQ(plain, "http://127.0.0.1:" + std::to_string(port_of(plain)) + "/");
  EXPECT_TRUE(
      serve(site("viewer/dist", {"tree/topola/index.html", "tree/topola/family.ged"})).ends_with("/tree/topola/"));
  // A folder of another name holds a site or is refused.
  EXPECT_TRUE(serve(site("custom-a", {"tree/index.html", "tree/family.ged"})).ends_with("/tree/"));
  const std::string custom = serve(site("custom-b", {"index.html"}));
  EXPECT_EQ(custom, "http://127.0.0.1:" + std::to_string(port_of(custom)) + "/");
}

TEST_F(Previews, RefusalsNameTheirPath) {
  const Path other = site("other", {"readme.md"});
  const Path file = dir.write("file.html", "x");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty path"},
      {dir.path().native() + "/a/../other", "path traversal rejected: \"" + dir.path().native() + "/a/../other\""},
      {(dir.path() / "missing").native(), "dist path not found: No such file or directory"},
      {file.native(), "dist path is not a directory: " + file.native()},
      {other.native(), "expected share/dist directory (got " + other.native() + ")"},
  };
  for (const auto& [path, error] : cases) {
    auto url = cache.serve(path);
    ASSERT_FALSE(url) << path;
    EXPECT_EQ(url.error(), error);
  }
  // A path with ".." is refused before anything is resolved.
  auto stop = cache.stop("x/../y");
  ASSERT_FALSE(stop);
  EXPECT_EQ(stop.error(), "path traversal rejected: \"x/../y\"");
}

TEST_F(Previews, AStopOfEverythingEndsEveryServer) {
  const std::string a = serve(site("a/dist", {"index.html"}));
  const std::string b = serve(site("b/dist", {"index.html"}));
  EXPECT_NE(port_of(a), port_of(b));
  ASSERT_TRUE(cache.stop(std::nullopt));
  for (const std::string& url : {a, b}) {
    bool closed = false;
    for (int i = 0; i < 3000 && !closed; ++i) {
      closed = !http_get_status(host_of(port_of(url)), "/");
      if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closed) << url;
  }
}

TEST_F(Previews, ASiteWithoutItsTreeFileIsNeverReadyButStaysServed) {
  const Path dist = site("broken/dist", {"index.html", "tree/index.html"});
  // Without tree/family.ged the readiness wait gives up after about 2 s, and its error names the
  // URL it tried.
  auto first = cache.serve(dist.native());
  ASSERT_FALSE(first);
  const std::string prefix = "local preview not ready after ~2s (tried http://127.0.0.1:";
  EXPECT_TRUE(first.error().starts_with(prefix)) << first.error();
  const std::string url = first.error().substr(first.error().find("http://"));
  dir.write("broken/dist/tree/family.ged", "0 HEAD\n");
  // The same server, now ready.
  EXPECT_EQ(serve(dist) + ")", url);
}

// A server that answers every connection with one fixed text.
class FixedServer {
 public:
  // Binding port 0 lets the system choose a port, and getsockname reads it back.
  explicit FixedServer(std::string reply) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Accepts one connection, reads once, then sends the reply and closes. The destructor joins
    // this thread, so each FixedServer must be connected to once or its destruction blocks.
    thread_ = std::thread([this, reply = std::move(reply)] {
      const int c = ::accept(fd_, nullptr, nullptr);
      char buf[1024];
      [[maybe_unused]] const ssize_t r = ::recv(c, buf, sizeof buf, 0);
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    });
  }
  ~FixedServer() {
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_;
  std::thread thread_;
};

TEST(PreviewProbe, TheStatusIsTheSecondWordOfTheFirstLine) {
  // The status is the second word of the first line and must fit 0–65535, so 65536 and "abc" fail.
  // A status found only on a later line, or no reply, also gives nullopt.
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"HTTP/1.1 200 OK\r\n\r\n", 200},
      {"HTTP/1.0 404\n", 404},
      {"HTTP/1.1 65535 Odd\r\n", 65535},
      {"HTTP/1.1 65536 Odd\r\n", std::nullopt},
      {"HTTP/1.1 abc OK\r\n", std::nullopt},
      {"HTTP/1.1\r\n200 OK\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [reply, status] : cases) {
    FixedServer server(reply);
    EXPECT_EQ(http_get_status(host_of(server.port()), "/"), status) << reply;
  }
  // A host with no port gives nullopt.
  EXPECT_EQ(http_get_status("localhost", "/"), std::nullopt);
  // The scheme and host are checked before any connection is tried.
  auto wrong = wait_preview_ready("https://127.0.0.1:1/");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "expected http:// URL, got https://127.0.0.1:1/");
  auto hostless = wait_preview_ready("http:///tree/");
  ASSERT_FALSE(hostless);
  EXPECT_EQ(hostless.error(), "missing host in http:///tree/");
}

}  // namespace
}  // namespace mirn::desktop
