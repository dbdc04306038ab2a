// One HTTP GET through the HTTP module, opened at the first request so that
// commands which never fetch never load the client library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

enum class Failure { kBeforeReply, kAfterReply, kTooLarge, kStatus, kRefused, kSink, kNoModule };

class GetError : public RuntimeError {
 public:
  GetError(Failure failure, long http_code, const std::string& reason)
      : RuntimeError(reason), failure_(failure), http_code_(http_code) {}
  Failure failure() const { return failure_; }
  long http_code() const { return http_code_; }

 private:
  Failure failure_;
  long http_code_;
};

// The body goes to sink in pieces as it arrives; GetError on any failure.
// MIRN_HTTPS_CA_FILE, when set, names the certificates to trust instead of
// the system's.
void get(const std::string& url, const GetOptions& options, const std::function<void(std::string_view)>& sink);

}  // namespace mirn::http
