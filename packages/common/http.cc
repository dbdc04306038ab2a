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

}  // namespace

void get(const std::string& url, const GetOptions& options, const std::function<void(std::string_view)>& sink) {
  std::string reason;
  const MirnHttpApi* api = http_api(&reason);
  if (api == nullptr) throw GetError(Failure::kNoModule, 0, reason);
  const char* ca = std::getenv("MIRN_HTTPS_CA_FILE");
  SinkContext context{&sink, nullptr};
  const MirnHttpGet request{url.c_str(),
                            options.expected_host.c_str(),
                            options.user_agent.c_str(),
                            ca != nullptr && *ca != '\0' ? ca : nullptr,
                            options.max_bytes,
                            options.connect_timeout_sec,
                            options.inactivity_timeout_sec,
                            options.total_timeout_sec,
                            forward,
                            &context};
  MirnHttpResult result{};
  api->get(&request, &result);
  if (context.error) std::rethrow_exception(context.error);
  switch (result.status) {
    case MIRN_HTTP_OK:
      return;
    case MIRN_HTTP_BEFORE_REPLY:
      throw GetError(Failure::kBeforeReply, result.http_code, result.message);
    case MIRN_HTTP_AFTER_REPLY:
      throw GetError(Failure::kAfterReply, result.http_code, result.message);
    case MIRN_HTTP_TOO_LARGE:
      throw GetError(Failure::kTooLarge, result.http_code, result.message);
    case MIRN_HTTP_STATUS:
      throw GetError(Failure::kStatus, result.http_code, result.message);
    case MIRN_HTTP_REFUSED:
      throw GetError(Failure::kRefused, result.http_code, result.message);
    default:
      throw GetError(Failure::kSink, result.http_code, result.message);
  }
}

}  // namespace mirn::http
