// The request policy of the HTTP client, judged before a byte goes out:
// port 1 on loopback is closed, so an allowed URL fails to connect and a
// refused one never tries.
#include "common/http.h"

#include <gtest/gtest.h>

#include "common/http_testing.h"

namespace mirn::http {
namespace {

TEST(HttpRequest, TheSchemeAndHostAreCheckedOnTheParsedUrl) {
  const struct {
    const char* url;
    bool loopback;
    Failure failure;
  } cases[] = {
      {"https://127.0.0.1:1/", false, Failure::kBeforeReply},
      {"http://127.0.0.1:1/", false, Failure::kRefused},
      {"http://127.0.0.1:1/", true, Failure::kBeforeReply},
      {"http://127.3.4.5:1/", true, Failure::kBeforeReply},
      {"http://[::1]:1/", true, Failure::kBeforeReply},
      {"http://LocalHost:1/", true, Failure::kBeforeReply},
      {"http://example.com/", true, Failure::kRefused},
      {"http://127.0.0.1.evil.example/", true, Failure::kRefused},
      {"http://127.0.0.1@evil.example/", true, Failure::kRefused},
      {"https://user@127.0.0.1:1/", true, Failure::kRefused},
      {"http://127.0.0.1:1\\@evil.example/", true, Failure::kRefused},
      {"http:///v1", true, Failure::kRefused},
      {"https:///accounts/a", true, Failure::kRefused},
      {"file:///etc/passwd", true, Failure::kRefused},
      {"ftp://127.0.0.1:1/", true, Failure::kRefused},
      {"127.0.0.1:1/", true, Failure::kRefused},
      {"http://127.0.0.1:1/a b", true, Failure::kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Request request{.url = c.url, .plain_http_to_loopback = c.loopback, .max_bytes = 1024};
    request.connect_timeout_sec = 10;
    EXPECT_EQ(failure_of(request), c.failure);
  }
}

TEST(HttpRequest, AHeaderWithALineBreakOrNulIsRefused) {
  for (const std::string& header :
       {std::string("X-A: 1\r\nX-B: 2"), std::string("X-A: 1\n"), std::string("X-A: 1\0", 7)}) {
    try {
      (void)request({.url = "https://127.0.0.1:1/", .headers = {"Accept: */*", header}, .max_bytes = 1024});
      ADD_FAILURE() << "sent";
    } catch (const GetError& e) {
      EXPECT_EQ(e.failure(), Failure::kRefused);
      EXPECT_STREQ(e.what(), "a request header holds CR, LF or NUL");
    }
  }
}

}  // namespace
}  // namespace mirn::http
