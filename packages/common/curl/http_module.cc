// The HTTP module: one GET with libcurl, the body handed on in pieces.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/http_module.h"

namespace {

struct Transfer {
  const MirnHttpGet* request;
  CURL* curl;
  std::uint64_t total = 0;
  bool too_large = false;
  bool bad_status = false;
  bool sink_failed = false;
};

void set_message(MirnHttpResult* result, const std::string& text) {
  std::snprintf(result->message, sizeof result->message, "%s", text.c_str());
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long code = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 300) {
    t->bad_status = true;  // an error page is no image: never written
    return 0;
  }
  t->total += n;
  if (t->total > t->request->max_bytes) {
    t->too_large = true;
    return 0;
  }
  if (t->request->sink(t->request->context, data, n) != 0) {
    t->sink_failed = true;
    return 0;
  }
  return n;
}

// The host and user information as libcurl itself will read them.
bool url_matches(const MirnHttpGet* request, MirnHttpResult* result) {
  CURLU* u = curl_url();
  bool ok = false;
  if (curl_url_set(u, CURLUPART_URL, request->url, 0) == CURLUE_OK) {
    char* host = nullptr;
    char* user = nullptr;
    const bool has_user = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_OK && user != nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr && !has_user) {
      std::string h(host);
      for (char& c : h) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      ok = h == request->expected_host;
    }
    curl_free(host);
    curl_free(user);
  }
  curl_url_cleanup(u);
  if (!ok) {
    result->status = MIRN_HTTP_REFUSED;
    set_message(result, std::string("URL refused: ") + request->url);
  }
  return ok;
}

void http_get(const MirnHttpGet* request, MirnHttpResult* result) {
  result->status = MIRN_HTTP_OK;
  result->http_code = 0;
  result->message[0] = '\0';
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) {
    result->status = MIRN_HTTP_BEFORE_REPLY;
    set_message(result, "the HTTP library cannot start");
    return;
  }
  if (!url_matches(request, result)) return;
  CURL* curl = curl_easy_init();
  Transfer t{request, curl};
  char error[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
  curl_easy_setopt(curl, CURLOPT_URL, request->url);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, request->user_agent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request->connect_timeout_sec);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request->inactivity_timeout_sec);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, request->total_timeout_sec);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  if (request->ca_file != nullptr) curl_easy_setopt(curl, CURLOPT_CAINFO, request->ca_file);
  const CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  result->http_code = code;
  const std::string reason = error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc));
  if (t.too_large) {
    result->status = MIRN_HTTP_TOO_LARGE;
  } else if (t.bad_status || (rc == CURLE_OK && code >= 300)) {
    result->status = MIRN_HTTP_STATUS;
  } else if (t.sink_failed) {
    result->status = MIRN_HTTP_SINK;
    set_message(result, "the body could not be written");
  } else if (rc != CURLE_OK) {
    result->status = code == 0 ? MIRN_HTTP_BEFORE_REPLY : MIRN_HTTP_AFTER_REPLY;
    set_message(result, reason);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

constexpr MirnHttpApi kApi = {MIRN_HTTP_ABI, http_get};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MirnHttpApi* mirn_http_module() { return &kApi; }
