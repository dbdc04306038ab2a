// libcurl behind the module interface: peer and host verification on with the
// system trust store, no redirects followed, one bounded response.
#include <curl/curl.h>

#include <cstring>
#include <string>

#include "share/http_module.h"

namespace {

// Implements the HTTP module's one request entry with libcurl. request builds an easy handle from
// a MirnHttpRequest, streams the response body through on_data into the caller's sink, and reports
// either the status or a transport reason. Sink carries the caller's callback and context along
// with the bytes still allowed, so the response is cut at body_limit while the transfer itself
// runs to its end. kApi and mirn_http_module expose request under MIRN_HTTP_ABI.
struct Sink {
  MirnHttpSink sink;
  void* context;
  std::size_t left;
};

// At most s->left bytes go to the sink and are counted down, but the full n is returned, so
// libcurl never treats the cut-off as a write error. For example, with left 10 and a 16-byte
// chunk, 10 bytes are forwarded, left becomes 0, and later chunks forward nothing.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* s = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  const std::size_t keep = n < s->left ? n : s->left;
  if (keep > 0) s->sink(s->context, data, keep);
  s->left -= keep;
  return n;
}

int request(const MirnHttpRequest* r, long* status, MirnHttpSink sink, void* context, char* error,
            std::size_t error_size) {
  // A function-local static, so global init runs once, on the first request, and its outcome is
  // reused by every later call.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  // The reason is cut to error_size-1 bytes and always NUL-terminated; with error_size 0, nothing
  // is written.
  auto fail = [&](const char* why) {
    if (error_size > 0) {
      std::strncpy(error, why, error_size - 1);
      error[error_size - 1] = '\0';
    }
    return 1;
  };
  if (!ready) return fail("the HTTP library could not start");
  CURL* curl = curl_easy_init();
  if (!curl) return fail("the HTTP library could not start");
  char curl_error[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const char* const* h = r->headers; h && *h; ++h) headers = curl_slist_append(headers, *h);
  Sink s{sink, context, r->body_limit};
  curl_easy_setopt(curl, CURLOPT_URL, r->url);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r->method);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, r->timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curl_error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &s);
  if (r->body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r->body);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->body_size));
  }
  const CURLcode code = curl_easy_perform(curl);
  int result = 0;
  if (code != CURLE_OK) {
    // libcurl's detailed error buffer is preferred; when it stayed empty, the generic text for the
    // code is used.
    result = fail(curl_error[0] != '\0' ? curl_error : curl_easy_strerror(code));
  } else {
    // *status is written only when the transfer succeeded.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
  }
  // The header list and the handle are released on both paths.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

const MirnHttpApi kApi{MIRN_HTTP_ABI, request};

}  // namespace

// The name matches MIRN_HTTP_ENTRY in http_module.h; kApi has static storage, so the returned
// pointer stays valid.
extern "C" __attribute__((visibility("default"))) const MirnHttpApi* mirn_http_module() { return &kApi; }
