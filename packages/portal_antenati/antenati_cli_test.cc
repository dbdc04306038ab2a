/*
 * Drives the "portal antenati run" command end to end through a temporary vault, and checks the
 * URL helpers directly. The fixture creates project "p" before each test, and run() adds
 * "--project p" to every call. Live fetches go to a forked Python stub server, to a socket the
 * test answers by hand, or to an HTTPS stub trusted through a freshly generated certificate.
 * Several failure tests also check that raw/ and inbox/evidence are left exactly as they were.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/json.h"
#include "common/testing/harness.h"
#include "portal_antenati/antenati.h"

namespace mirn::portal {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempVault;
namespace stdfs = std::filesystem;

// Names are sorted so listings compare equal across runs; a missing folder lists as empty.
std::vector<std::string> files_in(const stdfs::path& dir) {
  std::vector<std::string> names;
  if (!stdfs::exists(dir)) return names;
  for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class PortalAntenatiCli : public ::testing::Test {
 protected:
  TempVault vault;
  void SetUp() override { vault.create_project("p"); }
  stdfs::path project() const { return vault.project("p"); }
  RunResult run(const std::vector<std::string>& extra, const RunOptions& options = {}) const {
    std::vector<std::string> args = {"portal", "antenati", "run", "--project", "p"};
    args.insert(args.end(), extra.begin(), extra.end());
    return vault.run(args, options);
  }
  // Skips the single summary line that comes before the pretty JSON.
  static Json result_of(const RunResult& r) { return json::parse(r.out.substr(r.out.find('\n') + 1)); }
};

TEST_F(PortalAntenatiCli, CassetteTwiceGivesTwoPacketsAndOneBlob) {
  const RunResult first = run({"--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  const Json result = result_of(first);
  EXPECT_EQ(result["mode"], "cassette");
  EXPECT_EQ(result["iiif_ref"], "https://example.org/iiif/image/synthetic-register-1887-p1/full/full/0/default.png");
  const std::string blob = result["local_path"].get<std::string>();
  EXPECT_EQ(blob, "raw/" + result["sha256"].get<std::string>() + ".png");
  EXPECT_EQ(first.out.substr(0, first.out.find('\n')),
            "antenati cassette: packet=" + result["packet_id"].get<std::string>() + " blob=" + blob + " → " +
                result["packet_path"].get<std::string>());
  const Json packet = json::parse(testing::read_file(result["packet_path"].get<std::string>()));
  EXPECT_EQ(packet["source"]["local_path"], blob);
  EXPECT_EQ(packet["iiif"]["manifest_id"], "https://example.org/iiif/synthetic-register-1887/manifest");
  EXPECT_EQ(packet["claim"]["note"], "synthetic IIIF cassette (local disk only)");
  EXPECT_FALSE(packet.contains("budget_spent"));
  // The second run stores the same tile again: blobs are content addressed, so raw/ keeps one file
  // while each run adds a packet.
  ASSERT_EQ(run({}).status, 0);
  EXPECT_EQ(files_in(project() / "raw").size(), 1u);
  EXPECT_EQ(files_in(project() / "inbox/evidence").size(), 2u);
  // The copy keeps the tile's bytes.
  const auto tile = stdfs::path(MIRN_SOURCE_DIR) / "packages/portal_antenati/data/synthetic_tile.png";
  EXPECT_EQ(testing::read_file(project() / blob), testing::read_file(tile));
}

TEST_F(PortalAntenatiCli, PlaybookTaskLandsTheImageBesideThePackets) {
  ASSERT_EQ(vault.run({"project", "new", "q"}).status, 0);
  // One individual with a birth place, so the planned task carries "@I1@", the subject name and
  // "Bari".
  std::ofstream(vault.project("p") / "gedcom/truth.ged") << "0 @I1@ INDI\n1 NAME Anna /Bianchi/\n1 BIRT\n2 PLAC Bari\n";
  const RunResult plan = vault.run({"playbook", "plan", "--project", "p", "--portals", "antenati", "--json"});
  ASSERT_EQ(plan.status, 0) << plan.err;
  const std::string task_id = json::parse(plan.out)[0]["task_id"].get<std::string>();
  // The task's own folder overrides --output-dir raw, which is why the blob lands under
  // inbox/evidence.
  const RunResult r = run({"--task", task_id, "--output-dir", "raw", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json result = result_of(r);
  EXPECT_EQ(result["local_path"], "inbox/evidence/" + result["sha256"].get<std::string>() + ".png");
  const Json packet = json::parse(testing::read_file(result["packet_path"].get<std::string>()));
  EXPECT_EQ(packet["task_id"], task_id);
  EXPECT_EQ(packet["person_refs"], Json::array({"@I1@"}));
  EXPECT_EQ(packet["claim"]["place"], "Bari");
  EXPECT_EQ(packet["claim"]["note"], "synthetic IIIF cassette (local disk only); subject=Anna Bianchi");
  // The evidence listing still reads only the packets.
  EXPECT_EQ(vault.run({"truth", "review", "--project", "p"}).status, 0);

  struct Case {
    std::string task;
    std::string err;
  };
  // A task for another portal, so the portal check is exercised.
  std::ofstream(project() / "playbook/tasks/fs1.json") << R"({"task_id": "fs1", "portal": "fs"})";
  const Case cases[] = {
      {"nothere", "error: task not found: nothere\n"},
      {"../tasks/x", "error: task not found: ../tasks/x\n"},
      {"..", "error: task not found: ..\n"},
      {"fs1", "error: task fs1 is portal='fs', expected antenati\n"},
  };
  for (const Case& c : cases) {
    const RunResult bad = run({"--task", c.task});
    EXPECT_EQ(bad.status, 1) << c.task;
    EXPECT_EQ(bad.err, c.err) << c.task;
  }
}

TEST_F(PortalAntenatiCli, OutputFolderGuard) {
  const stdfs::path outside = vault.dir().path() / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directories(project() / "raw");
  // raw/out links outside the project, so a path that looks inside still resolves out and must be
  // refused.
  stdfs::create_directory_symlink(outside, project() / "raw/out");
  const std::string base = stdfs::canonical(project()).string();
  struct Case {
    std::string dir;
    std::string err;
  };
  const Case cases[] = {
      {"  ", "output_dir must be non-empty"},
      {"s3://bucket/raw", "remote scheme not allowed: s3://"},
      {"HTTPS://example.org/x", "remote scheme not allowed: https://"},
      {"weird://x", "unsupported URI scheme: weird://"},
      {"//host/share", "protocol-relative URLs are not allowed"},
      {"cdn.example.org/raw", "CDN-like host not allowed: cdn.example.org"},
      {"d111.cloudfront.net/x", "CDN-like host not allowed: d111.cloudfront.net"},
      {"bucket.s3.amazonaws.com/x", "remote storage host not allowed: bucket.s3.amazonaws.com"},
      {"s3.eu/x", "remote storage host not allowed: s3.eu"},
      {"../elsewhere", "output_dir must resolve under project vault (" + base + "), got " +
                           (stdfs::canonical(vault.root()) / "elsewhere").string()},
      {"raw/out",
       "output_dir must resolve under project vault (" + base + "), got " + stdfs::canonical(outside).string()},
  };
  for (const Case& c : cases) {
    const RunResult r = run({"--output-dir", c.dir});
    EXPECT_EQ(r.status, 1) << c.dir;
    EXPECT_EQ(r.err, "error: " + c.err + "\n") << c.dir;
  }
  // No refused folder left a file, either in the outside folder or as a packet.
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_TRUE(files_in(project() / "inbox/evidence").empty());
  // ".", a new subfolder and raw are all accepted, adding one packet each.
  for (const std::string ok : {".", "raw/sub", "raw"}) EXPECT_EQ(run({"--output-dir", ok}).status, 0) << ok;
  EXPECT_EQ(files_in(project() / "inbox/evidence").size(), 3u);
}

TEST(AntenatiUrls, HostsSuffixesAndTheStubSwitch) {
  // localhost is allowed while "[::1]" is not, because url_host keeps the brackets and no entry
  // matches them.
  const std::vector<std::string> hosts = {"cultura.gov.it", "localhost", "127.0.0.1"};
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://antenati.cultura.gov.it/x.jpg", true},
      {"https://CULTURA.gov.it/x", true},
      {"https://cultura.gov.it./x", false},
      {"https://evilcultura.gov.it/x", false},
      {"https://cultura.gov.it@evil.test/", false},
      {"https://cultura.gov.it.evil.test/", false},
      {"http://localhost:8080/a", true},
      {"https://[::1]/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host_allowed(c.url, hosts), c.allowed) << c.url;
  EXPECT_EQ(url_host("https://u:p@Host.Example:443/x"), "host.example");
  EXPECT_EQ(image_suffix("https://h/a/B.JPEG?x=1"), ".jpg");
  EXPECT_EQ(image_suffix("https://h/a/b.tiff"), ".tiff");
  EXPECT_EQ(image_suffix("https://h/a.png/info.json"), ".bin");
  EXPECT_EQ(image_suffix("https://h.png"), ".bin");
}

TEST_F(PortalAntenatiCli, LiveStubAndBudgets) {
  // Spaces around both the switch value and the mode are stripped before use.
  const RunOptions stub{.env = {{"MIRN_ANTENATI_LIVE_STUB", " yes "}}};
  const RunResult r = run({"--mode", " LIVE", "--json"}, stub);
  ASSERT_EQ(r.status, 0) << r.err;
  const Json result = result_of(r);
  EXPECT_EQ(result["mode"], "live_stub");
  EXPECT_EQ(result["iiif_ref"], "live_stub://synthetic_tile");
  EXPECT_EQ(result["budget_spent"]["requests"], 1);
  EXPECT_EQ(result["budget_spent"]["max_requests"], 5);
  // Without a task a zero means the default; with one it is kept.
  EXPECT_EQ(result_of(run({"--mode", "live", "--max-requests", "0", "--json"}, stub))["budget_spent"]["max_requests"],
            5);
  stdfs::create_directories(project() / "playbook/tasks");
  std::ofstream(project() / "playbook/tasks/t1.json") << R"({"task_id": "t1", "portal": "antenati"})";
  // With a task, the zero limit is kept, so the first charge fails.
  const RunResult zero = run({"--mode", "live", "--task", "t1", "--max-requests", "0"}, stub);
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.err, "error: budget exceeded: max_requests exceeded (0/0)\n");
  // Without the stub switch or a URL, live mode fails before any fetch.
  const RunResult none = run({"--mode", "live"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "error: live mode requires --image-url or task.query.iiif_image_url (or set MIRN_ANTENATI_LIVE_STUB=1 for "
            "fixture pull)\n");
  EXPECT_EQ(run({"--mode", "push"}).err, "error: invalid mode 'push'; expected cassette|live\n");
}

// The stub server of testdata/, on 127.0.0.1 for the length of one test.
class StubServer {
 public:
  // Forks python3 on the stub script with the byte cap and, for HTTPS, the cert and key. The
  // child's stdout becomes the pipe, whose first line gives the port; exit 127 means the exec
  // failed.
  explicit StubServer(std::size_t cap, const std::string& cert = "", const std::string& key = "") {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      const std::string script = std::string(MIRN_SOURCE_DIR) + "/packages/portal_antenati/testdata/stub_server.py";
      const std::string cap_text = std::to_string(cap);
      if (cert.empty()) {
        ::execl("/usr/bin/python3", "python3", script.c_str(), cap_text.c_str(), static_cast<char*>(nullptr));
      } else {
        ::execl("/usr/bin/python3", "python3", script.c_str(), cap_text.c_str(), cert.c_str(), key.c_str(),
                static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = ::fdopen(out[0], "r");
    char line[64] = {0};
    // port_ stays 0 if the server prints no line, which the tests catch with ASSERT_GT.
    if (std::fgets(line, sizeof line, out_) != nullptr) port_ = std::atoi(line);
  }
  // Stops and reaps the server before closing the pipe.
  ~StubServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::fclose(out_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // The request lines logged so far (read once the server is stopped).
  std::string log() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // The server is stopped first, so these reads reach the end of the pipe instead of blocking.
    std::string all;
    char buf[256];
    while (std::fgets(buf, sizeof buf, out_) != nullptr) all += buf;
    return all;
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int port_ = 0;
};

TEST_F(PortalAntenatiCli, LiveFetchStreamsIntoABlobAndFailuresLeaveNothing) {
  constexpr std::size_t kCap = 3000;
  StubServer server(kCap);
  ASSERT_GT(server.port(), 0);
  const std::string cap = std::to_string(kCap);

  // The upper-case ".PNG" path is still stored as ".png".
  const RunResult ok = run({"--mode", "live", "--image-url", server.url("/page.PNG"), "--json"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  const Json result = result_of(ok);
  EXPECT_EQ(result["mode"], "live");
  EXPECT_EQ(testing::read_file(project() / result["local_path"].get<std::string>()), "\x89PNG page /page.PNG");
  EXPECT_TRUE(result["local_path"].get<std::string>().ends_with(".png"));
  // A body of exactly the cap succeeds; "/over" below exceeds it and fails.
  const RunResult exact = run({"--mode", "live", "--image-url", server.url("/exact"), "--max-bytes", cap, "--json"});
  ASSERT_EQ(exact.status, 0) << exact.err;
  EXPECT_EQ(stdfs::file_size(project() / result_of(exact)["local_path"].get<std::string>()), kCap);
  const std::vector<std::string> raw_before = files_in(project() / "raw");
  const std::size_t packets_before = files_in(project() / "inbox/evidence").size();

  struct Case {
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {"/over", "error: response exceeds max_bytes=" + cap + "\n"},
      {"/redirect", "error: HTTP 302 for " + server.url("/redirect") + "\n"},
      {"/missing", "error: HTTP 404 for " + server.url("/missing") + "\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = run({"--mode", "live", "--image-url", server.url(c.path), "--max-bytes", cap});
    EXPECT_EQ(r.status, 1) << c.path;
    EXPECT_EQ(r.err, c.err) << c.path;
  }
  const RunResult cut = run({"--mode", "live", "--image-url", server.url("/cut")});
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(cut.err.starts_with("error: I/O error fetching " + server.url("/cut") + ": ")) << cut.err;
  // Nothing listens on loopback port 1, so the connection failure is reported as a URL error.
  const RunResult refused = run({"--mode", "live", "--image-url", "http://127.0.0.1:1/x.png"});
  EXPECT_TRUE(refused.err.starts_with("error: URL error for http://127.0.0.1:1/x.png: ")) << refused.err;
  // A non-http scheme, a host off the allowlist and a URL with user information each fail.
  for (const std::string url : {"ftp://localhost/x", "http://example.org/x", "https://user@localhost/x"}) {
    const RunResult r = run({"--mode", "live", "--image-url", url});
    EXPECT_EQ(r.status, 1) << url;
  }
  // None of the failures left a blob or a packet.
  EXPECT_EQ(files_in(project() / "raw"), raw_before);
  EXPECT_EQ(files_in(project() / "inbox/evidence").size(), packets_before);
  // The redirect's target was never asked for.
  EXPECT_EQ(server.log().find("/target.png"), std::string::npos);
}

// A live fetch waits on the server without the project's writer lock, so
// other writers go on meanwhile; the image and its packet are put in place
// under the lock once the body is in.
TEST_F(PortalAntenatiCli, ALiveFetchKeepsNoWriterWaiting) {
  // A server of this test, on 127.0.0.1, that answers only when told to.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left zero so the kernel picks one, which getsockname then reads back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/page.png";

  RunResult fetched;
  // The run goes in a thread so the test can act as the server while the fetch waits.
  std::thread fetch([&] { fetched = run({"--mode", "live", "--image-url", url, "--json"}); });
  pollfd waiting{listener, POLLIN, 0};
  // Waits up to 60 seconds for the fetch to connect; if it never does, conn stays -1 and the
  // header check fails.
  const bool asked = ::poll(&waiting, 1, 60000) == 1;
  const int conn = asked ? ::accept(listener, nullptr, nullptr) : -1;
  std::string head;
  char buf[1024];
  // Reads until the blank line that ends the request head.
  while (conn >= 0 && head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::read(conn, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(head.starts_with("GET /page.png ")) << head;

  // The run is inside its fetch: another writer takes the lock at once.
  const RunResult other = vault.run({"truth", "propose-person", "--project", "p", "--name", "Maria Rossi"},
                                    {.env = {{"MIRN_LOCK_TIMEOUT", "0"}}});
  // A writer with a zero lock timeout succeeds, so the waiting fetch holds no writer lock; raw/ is
  // still empty while the body is outstanding.
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(files_in(project() / "raw").empty());

  const std::string body = "\x89PNG slow page";
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  if (conn >= 0) {
    EXPECT_EQ(::write(conn, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    ::close(conn);
  }
  // The run must finish before its result and files are checked.
  fetch.join();
  ::close(listener);
  ASSERT_EQ(fetched.status, 0) << fetched.err;
  const Json result = result_of(fetched);
  EXPECT_EQ(testing::read_file(project() / result["local_path"].get<std::string>()), body);
  EXPECT_TRUE(stdfs::is_regular_file(result["packet_path"].get<std::string>()));
  EXPECT_TRUE(files_in(project() / ".scratch").empty());  // the fetch's own folder went with it
}

TEST_F(PortalAntenatiCli, HttpsOnLocalhostTrustsOnlyTheGivenCertificate) {
  const stdfs::path cert = vault.dir().path() / "cert.pem";
  const stdfs::path key = vault.dir().path() / "key.pem";
  // A self-signed certificate for localhost, generated fresh for each run.
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
      "subjectAltName=DNS:localhost -keyout '" +
      key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  StubServer server(1000, cert.string(), key.string());
  ASSERT_GT(server.port(), 0);
  const std::string url = "https://localhost:" + std::to_string(server.port()) + "/secure.jp2";
  // With MIRN_HTTPS_CA_FILE naming that certificate, the fetch verifies the server and stores a
  // ".jp2" blob.
  const RunResult trusted =
      run({"--mode", "live", "--image-url", url, "--json"}, {.env = {{"MIRN_HTTPS_CA_FILE", cert.string()}}});
  ASSERT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_TRUE(result_of(trusted)["local_path"].get<std::string>().ends_with(".jp2"));
  // With the variable unset, the same server is rejected with a URL error.
  const RunResult untrusted =
      run({"--mode", "live", "--image-url", url}, {.env = {{"MIRN_HTTPS_CA_FILE", std::nullopt}}});
  EXPECT_EQ(untrusted.status, 1);
  EXPECT_TRUE(untrusted.err.starts_with("error: URL error for " + url + ": ")) << untrusted.err;
}

}  // namespace
}  // namespace mirn::portal
