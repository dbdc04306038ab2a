#include "common/http.h"

#include <cstdlib>
#include <exception>

#include "common/http_module.h"
#include "common/module.h"

namespace mirn::http {
namespace {

const MirnHttpApi* http_api(std::string* reason) {
  static std::string failure;
  static const MirnHttpApi* api = []() -> const MirnHttpApi* {
    auto entry = reinterpret_cast<MirnHttpEntry>(module::symbol(MIRN_HTTP_MODULE_FILE, MIRN_HTTP_ENTRY, &failure));
    if (!entry) return nullptr;
    const MirnHttpApi* found = entry();
    if (!found || found->abi != MIRN_HTTP_ABI) {
      failure = std::string(MIRN_HTTP_MODULE_FILE) + ": interface version differs";
      return nullptr;
    }
    return found;
  }();
  if (!api) *reason = failure;
  return api;
}

struct SinkContext {
  const std::function<void(std::string_view)>* sink;
  std::exception_ptr error;
};

int forward(void* context, const char* data, std::size_t size) {
  auto* c = static_cast<SinkContext*>(context);
  try {
    (*c->sink)(std::string_view(data, size));
    return 0;
  } catch (...) {
    c->error = std::current_exception();
    return 1;
  }
}

int append(void* context, const char* data, std::size_t size) {
  try {
    static_cast<std::string*>(context)->append(data, size);
    return 0;
  } catch (...) {
    return 1;
  }
}

Failure failure_of(int status) {
  switch (status) {
    case MIRN_HTTP_BEFORE_REPLY:
      return Failure::kBeforeReply;
    case MIRN_HTTP_AFTER_REPLY:
      return Failure::kAfterReply;
    case MIRN_HTTP_TOO_LARGE:
      return Failure::kTooLarge;
    case MIRN_HTTP_STATUS:
      return Failure::kStatus;
    case MIRN_HTTP_REFUSED:
      return Failure::kRefused;
    case MIRN_HTTP_TIMED_OUT:
      return Failure::kTimedOut;
    default:
      return Failure::kSink;
  }
}

// Fills in the trust store and the sinks, runs the request, and throws its failure.
void perform(MirnHttpRequest& request, const std::function<void(std::string_view)>& sink, std::string* error_body) {
  std::string reason;
  const MirnHttpApi* api = http_api(&reason);
  if (api == nullptr) throw GetError(Failure::kNoModule, 0, reason);
  const char* ca = std::getenv("MIRN_HTTPS_CA_FILE");
  request.ca_file = ca != nullptr && *ca != '\0' ? ca : nullptr;
  SinkContext context{&sink, nullptr};
  request.sink = forward;
  request.context = &context;
  if (error_body != nullptr) {
    request.error_sink = append;
    request.error_context = error_body;
    request.error_max_bytes = ERROR_BODY_MAX;
  }
  MirnHttpResult result{};
  api->perform(&request, &result);
  if (context.error) std::rethrow_exception(context.error);
  if (result.status == MIRN_HTTP_OK) return;
  throw GetError(failure_of(result.status), result.http_code, result.message,
                 error_body != nullptr ? std::move(*error_body) : std::string());
}

}  // namespace

void get(const std::string& url, const GetOptions& options, const std::function<void(std::string_view)>& sink) {
  const char* const headers[] = {"Accept: */*", nullptr};
  MirnHttpRequest request{.method = "GET",
                          .url = url.c_str(),
                          .expected_host = options.expected_host.c_str(),
                          .headers = headers,
                          .user_agent = options.user_agent.c_str(),
                          .max_bytes = options.max_bytes,
                          .connect_timeout_sec = options.connect_timeout_sec,
                          .inactivity_timeout_sec = options.inactivity_timeout_sec,
                          .total_timeout_sec = options.total_timeout_sec};
  try {
    perform(request, sink, nullptr);
  } catch (const GetError& e) {
    // A stall reads as it always did for this caller.
    if (e.failure() != Failure::kTimedOut) throw;
    throw GetError(e.http_code() == 0 ? Failure::kBeforeReply : Failure::kAfterReply, e.http_code(), e.what());
  }
}

std::string request(const Request& request) {
  std::vector<const char*> headers;
  for (const std::string& h : request.headers) {
    if (h.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      throw GetError(Failure::kRefused, 0, "a request header holds CR, LF or NUL");
    }
    headers.push_back(h.c_str());
  }
  headers.push_back(nullptr);
  MirnHttpRequest raw{.method = request.method.c_str(),
                      .url = request.url.c_str(),
                      .schemes = !request.plain_http_to_loopback ? MIRN_HTTP_SCHEMES_HTTPS
                                 : request.exact_loopback        ? MIRN_HTTP_SCHEMES_HTTPS_OR_EXACT_LOOPBACK
                                                                 : MIRN_HTTP_SCHEMES_HTTPS_OR_LOOPBACK,
                      .headers = headers.data(),
                      .body = request.body ? request.body->data() : nullptr,
                      .body_size = request.body ? request.body->size() : 0,
                      .max_bytes = request.max_bytes,
                      .connect_timeout_sec = request.connect_timeout_sec,
                      .inactivity_timeout_sec = request.inactivity_timeout_sec,
                      .total_timeout_sec = request.total_timeout_sec};
  std::string body;
  std::string error_body;
  const std::function<void(std::string_view)> keep = [&](std::string_view piece) { body.append(piece); };
  perform(raw, keep, &error_body);
  return body;
}

std::optional<UrlParts> parse_url(const std::string& url) {
  std::string reason;
  const MirnHttpApi* api = http_api(&reason);
  if (api == nullptr) throw GetError(Failure::kNoModule, 0, reason);
  if (url.find('\0') != std::string::npos) return std::nullopt;
  MirnHttpUrl out{};
  api->parse_url(url.c_str(), &out);
  if (out.ok == 0) return std::nullopt;
  return UrlParts{out.scheme, out.host, out.has_user != 0};
}

bool is_exact_loopback(std::string_view host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

}  // namespace mirn::http
