// HTTP requests through the HTTP module, opened at the first request so that
// commands which never fetch never load the client library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"

namespace mirn::http {

struct GetOptions {
  std::string expected_host;  // lower-case; the request is refused when the URL names another
  std::string user_agent;
  std::uint64_t max_bytes = 0;
  long connect_timeout_sec = 60;
  long inactivity_timeout_sec = 60;
  long total_timeout_sec = 600;
};

enum class Failure {
  kBeforeReply,
  kAfterReply,
  kTooLarge,
  kStatus,
  kRefused,
  kSink,
  kNoModule,
  kTimedOut,  // request() only: a time-out once the connection stood
};

// The most of an error reply's body that request() keeps.
inline constexpr std::size_t ERROR_BODY_MAX = std::size_t{64} * 1024;

class GetError : public RuntimeError {
 public:
  GetError(Failure failure, long http_code, const std::string& reason, std::string body = {})
      : RuntimeError(reason), failure_(failure), http_code_(http_code), body_(std::move(body)) {}
  Failure failure() const { return failure_; }
  long http_code() const { return http_code_; }
  // kStatus from request(): the reply's body, cut at ERROR_BODY_MAX bytes.
  const std::string& body() const { return body_; }

 private:
  Failure failure_;
  long http_code_;
  std::string body_;
};

// The body goes to sink in pieces as it arrives; GetError on any failure.
// MIRN_HTTPS_CA_FILE, when set, names the certificates to trust instead of
// the system's.
void get(const std::string& url, const GetOptions& options, const std::function<void(std::string_view)>& sink);

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"; CR, LF and NUL are refused
  std::optional<std::string> body;
  bool plain_http_to_loopback = false;  // http://127.0.0.0/8, [::1] and localhost besides https
  bool exact_loopback = false;          // with it: http to 127.0.0.1, [::1] and localhost only
  std::uint64_t max_bytes = 0;
  long connect_timeout_sec = 60;
  long inactivity_timeout_sec = 60;
  long total_timeout_sec = 600;
};

// The body of a 2xx reply. Https only unless plain_http_to_loopback; no user
// information. GetError on any failure, kRefused before a byte goes out.
// MIRN_HTTPS_CA_FILE as for get().
std::string request(const Request& request);

// A URL as request() reads it.
struct UrlParts {
  std::string scheme;  // lower-case
  std::string host;    // lower-case, IPv6 brackets removed
  bool has_user = false;
};
// nullopt when the URL does not parse or has no host (any scheme parses);
// GetError kNoModule when the client is unavailable.
std::optional<UrlParts> parse_url(const std::string& url);

// 127.0.0.1, ::1 or localhost, as parse_url gives hosts.
bool is_exact_loopback(std::string_view host);

}  // namespace mirn::http
