// The HTTP client against the test's own stub server: what goes out, and
// how each failure of the other side is typed.
#include "common/http.h"

#include <gtest/gtest.h>

#include "common/http_testing.h"
#include "common/testing/harness.h"
#include "common/testing/stub_server.h"

namespace mirn::http {
namespace {

using testing::StubRoute;
using testing::StubServer;

enum class Plain { kNone, kLoopback, kExactLoopback };

Request get_of(const std::string& url, Plain plain = Plain::kExactLoopback) {
  Request r;
  r.url = url;
  r.plain_http_to_loopback = plain != Plain::kNone;
  r.exact_loopback = plain == Plain::kExactLoopback;
  r.max_bytes = 1 << 20;
  r.connect_timeout_sec = 5;
  r.inactivity_timeout_sec = 5;
  r.total_timeout_sec = 50;
  return r;
}

TEST(HttpStub, SendsWhatTheCallerAsksAndNothingElse) {
  StubServer stub;
  stub.route("/api/x?limit=1", {.body = "{\"ok\": true}"});
  Request r = get_of(stub.base() + "/api/x?limit=1");
  r.headers = {"Authorization: Bearer t0k", "Accept: application/json"};
  EXPECT_EQ(request(r), "{\"ok\": true}");

  stub.route("/chat", {.body = "{}"});
  Request post = get_of(stub.base() + "/chat");
  post.method = "POST";
  post.headers = {"Content-Type: application/json"};
  post.body = std::string(5000, 'x');  // past the size at which a client might wait for 100 Continue
  EXPECT_EQ(request(post), "{}");

  const std::vector<testing::StubRequest> seen = stub.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer t0k");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("Accept-Encoding"), std::nullopt);
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, std::string(5000, 'x'));
  EXPECT_EQ(seen[1].header("Expect"), std::nullopt);
}

TEST(HttpStub, PolicyRefusesBeforeAnyByteGoesOut) {
  StubServer stub;
  stub.route("/", {.body = "{}"});
  const std::string port = std::to_string(stub.port());
  const struct {
    std::string url;
    Plain plain;
  } cases[] = {
      {"http://127.0.0.2:" + port + "/", Plain::kExactLoopback},
      {"http://127.0.0.1:" + port + "/", Plain::kNone},
      {"http://user:pw@127.0.0.1:" + port + "/", Plain::kExactLoopback},
      {"http://127.0.0.1@evil.test:" + port + "/", Plain::kExactLoopback},
      {"http:///127.0.0.1:" + port + "/", Plain::kExactLoopback},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(get_of(c.url, c.plain)), Failure::kRefused) << c.url;
  EXPECT_TRUE(stub.requests().empty());
  // The share gate's rule admits the rest of 127.0.0.0/8.
  EXPECT_EQ(failure_of(get_of("http://127.0.0.2:" + port + "/", Plain::kLoopback)), Failure::kBeforeReply);
}

TEST(HttpStub, FailuresAreTyped) {
  StubServer stub;
  StubServer second;
  second.route("/", {.body = "{}"});
  stub.route("/denied", {.status = 401, .body = std::string(100 << 10, 'd')});
  stub.route("/moved", {.redirect_to = second.base() + "/"});
  stub.route("/big", {.body = std::string((1 << 20) + 1, 'b')});
  stub.route("/cut", {.body = std::string(10000, 'c'), .close_mid_body = true});
  stub.route("/stall", {.body = "{}", .delay = std::chrono::minutes(10)});
  stub.route("/drip", {.body = std::string(64, 'p'), .drip_bytes = 8, .drip_pause = std::chrono::milliseconds(1)});

  GetError denied(Failure::kSink, 0, "");
  EXPECT_EQ(failure_of(get_of(stub.base() + "/denied"), nullptr, &denied), Failure::kStatus);
  EXPECT_EQ(denied.http_code(), 401);
  EXPECT_EQ(denied.body(), std::string(ERROR_BODY_MAX, 'd'));
  GetError moved(Failure::kSink, 0, "");
  EXPECT_EQ(failure_of(get_of(stub.base() + "/moved"), nullptr, &moved), Failure::kStatus);
  EXPECT_EQ(moved.http_code(), 302);
  EXPECT_TRUE(second.requests().empty());
  EXPECT_EQ(failure_of(get_of(stub.base() + "/big")), Failure::kTooLarge);
  EXPECT_EQ(failure_of(get_of(stub.base() + "/cut")), Failure::kAfterReply);
  Request stall = get_of(stub.base() + "/stall");
  stall.inactivity_timeout_sec = 1;
  EXPECT_EQ(failure_of(stall), Failure::kTimedOut);
  EXPECT_EQ(request(get_of(stub.base() + "/drip")), std::string(64, 'p'));

  const int closed = StubServer().port();  // nothing listens there once it is gone
  EXPECT_EQ(failure_of(get_of("http://127.0.0.1:" + std::to_string(closed) + "/")), Failure::kBeforeReply);
}

TEST(HttpStub, HttpsIsVerifiedAgainstTheNamedCertificates) {
  StubServer stub(true);
  stub.route("/", {.body = "secure"});
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    const std::string url = "https://" + host + ":" + std::to_string(stub.port()) + "/";
    {
      testing::ScopedEnv ca("MIRN_HTTPS_CA_FILE", stub.ca_file().string());
      EXPECT_EQ(request(get_of(url, Plain::kNone)), "secure") << host;
    }
    testing::ScopedEnv none("MIRN_HTTPS_CA_FILE", std::nullopt);
    EXPECT_EQ(failure_of(get_of(url, Plain::kNone)), Failure::kBeforeReply) << host;
  }
}

TEST(HttpStub, Ipv6Loopback) {
  std::unique_ptr<StubServer> stub;
  try {
    stub = std::make_unique<StubServer>(false, StubServer::Family::kIpv6);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no ::1 on this machine";
  }
  stub->route("/", {.body = "six"});
  EXPECT_EQ(request(get_of(stub->base() + "/")), "six");
}

TEST(HttpParseUrl, HostAsTheRequestReadsIt) {
  const struct {
    std::string url;
    std::string scheme;
    std::string host;
    bool has_user;
  } cases[] = {
      {"HTTP://LocalHost:8000/v1", "http", "localhost", false},
      {"http://[::1]:8000/v1", "http", "::1", false},
      {"http://127.0.0.1@evil.test/v1", "http", "evil.test", true},
      {"ftp://127.0.0.1/", "ftp", "127.0.0.1", false},
      {"http://127.0.0.1:8000\\@evil.test/", "http", "evil.test", true},
  };
  for (const auto& c : cases) {
    const std::optional<UrlParts> parts = parse_url(c.url);
    ASSERT_TRUE(parts) << c.url;
    EXPECT_EQ(parts->scheme, c.scheme) << c.url;
    EXPECT_EQ(parts->host, c.host) << c.url;
    EXPECT_EQ(parts->has_user, c.has_user) << c.url;
  }
  EXPECT_EQ(parse_url("not a url"), std::nullopt);
  EXPECT_EQ(parse_url("http:///v1"), std::nullopt);
  EXPECT_EQ(parse_url(std::string("http://a\0b/", 11)), std::nullopt);
}

}  // namespace
}  // namespace mirn::http
