// The HTTP module: one request with libcurl, the body handed on in pieces.
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/http_module.h"

namespace {

// State of one transfer, shared between http_perform and the write callbacks through
// CURLOPT_WRITEDATA; the flags record why a callback stopped the transfer, and http_perform reads
// them afterwards to choose the status.
struct Transfer {
  const MirnHttpRequest* request;
  CURL* curl;
  // Bytes of a success body seen so far, counted before the sink gets them.
  std::uint64_t total = 0;
  std::size_t error_total = 0;
  bool too_large = false;
  bool bad_status = false;
  bool sink_failed = false;
};

void set_message(MirnHttpResult* result, const std::string& text) {
  std::snprintf(result->message, sizeof result->message, "%s", text.c_str());
}

// An error reply's body goes to the error sink up to its cap, never to the
// sink: an error page is no image.
std::size_t on_error_body(Transfer* t, char* data, std::size_t n) {
  // Set on any error chunk, so http_perform reports MIRN_HTTP_STATUS even when the cap or the
  // error sink stopped the transfer.
  t->bad_status = true;
  const MirnHttpRequest* r = t->request;
  if (r->error_sink == nullptr) return 0;
  // Returning less than n makes libcurl end the transfer with a write error; that happens when
  // there is no error sink, when the sink fails, or when the cap cuts a chunk. With a cap of 100,
  // 80 bytes kept and a 50-byte chunk, room is 20, the sink gets 20 bytes and 0 is returned.
  const std::size_t room = r->error_max_bytes - t->error_total;
  const std::size_t keep = n < room ? n : room;
  if (keep > 0 && r->error_sink(r->error_context, data, keep) != 0) {
    t->sink_failed = true;
    return 0;
  }
  t->error_total += keep;
  return keep == n ? n : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long code = 0;
  // The code is read for each chunk, so a reply is routed by its status before any of its body
  // reaches either sink.
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 300) return on_error_body(t, data, n);
  t->total += n;
  // Checked before the sink, so the chunk that crosses the bound is never passed on: with
  // max_bytes 1000, 900 bytes seen and a 200-byte chunk, total becomes 1100 and the transfer
  // stops.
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

bool is_loopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as four decimal parts, as the parser leaves it.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (const char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3 && !host.ends_with(".") && host.find("..") == std::string::npos;
}

bool is_exact_loopback(const std::string& host) {
  return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

std::string part(CURLU* u, CURLUPart which) {
  char* value = nullptr;
  std::string out;
  if (curl_url_get(u, which, &value, 0) == CURLUE_OK && value != nullptr) out = value;
  curl_free(value);
  return out;
}

// The URL as libcurl itself will read it, since the request is made from
// this same handle.
bool url_allowed(const MirnHttpRequest* request, CURLU* u) {
  const char* authority = std::strstr(request->url, "://");
  // libcurl reads "http:///v1" as the host "v1".
  if (authority == nullptr || authority[3] == '/') return false;
  if (curl_url_set(u, CURLUPART_URL, request->url, 0) != CURLUE_OK) return false;
  char* user = nullptr;
  const bool has_user = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_OK && user != nullptr;
  curl_free(user);
  if (has_user) return false;
  // Lower-cased before the comparison below, so an expected_host matches only when it is given in
  // lower case.
  std::string host = part(u, CURLUPART_HOST);
  for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (host.empty()) return false;
  if (request->expected_host != nullptr && host != request->expected_host) return false;
  if (request->schemes == MIRN_HTTP_SCHEMES_ANY) return true;
  const std::string scheme = part(u, CURLUPART_SCHEME);
  // Outside MIRN_HTTP_SCHEMES_ANY, https always passes, and plain http passes only for a loopback
  // host under one of the two loopback modes.
  return scheme == "https" ||
         (scheme == "http" && request->schemes == MIRN_HTTP_SCHEMES_HTTPS_OR_LOOPBACK && is_loopback(host)) ||
         (scheme == "http" && request->schemes == MIRN_HTTP_SCHEMES_HTTPS_OR_EXACT_LOOPBACK && is_exact_loopback(host));
}

bool connected(CURL* curl) {
  curl_off_t connect = 0;
  // A connect time above zero means a connection was made, which separates a timeout during the
  // reply from one while connecting.
  return curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connect) == CURLE_OK && connect > 0;
}

void http_perform(const MirnHttpRequest* request, MirnHttpResult* result) {
  result->status = MIRN_HTTP_OK;
  result->http_code = 0;
  result->message[0] = '\0';
  // A function-local static, so curl_global_init runs once per process on the first request, and a
  // failure is remembered for every later request.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!ready) {
    result->status = MIRN_HTTP_BEFORE_REPLY;
    set_message(result, "the HTTP library cannot start");
    return;
  }
  // The handle that is checked is the same one given to libcurl at CURLOPT_CURLU, and it is freed
  // on each return path.
  CURLU* u = curl_url();
  if (!url_allowed(request, u)) {
    curl_url_cleanup(u);
    result->status = MIRN_HTTP_REFUSED;
    set_message(result, std::string("URL refused: ") + request->url);
    return;
  }
  CURL* curl = curl_easy_init();
  Transfer t{request, curl};
  char error[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const char* const* h = request->headers; h != nullptr && *h != nullptr; ++h) {
    headers = curl_slist_append(headers, *h);
  }
  curl_easy_setopt(curl, CURLOPT_CURLU, u);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request->method);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed, so a 3xx reply ends the request and counts as a status failure.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (request->user_agent != nullptr) curl_easy_setopt(curl, CURLOPT_USERAGENT, request->user_agent);
  // A body goes at once, never after a wait for "100 Continue".
  if (request->body != nullptr) headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request->body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request->body);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request->body_size));
  }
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
  // The order of the branches sets the precedence: a size overrun comes before an error status, an
  // error status before a sink failure, and only then are libcurl's own failures considered. The
  // size and status cases set no message.
  if (t.too_large) {
    result->status = MIRN_HTTP_TOO_LARGE;
  } else if (t.bad_status || (rc == CURLE_OK && code >= 300)) {
    result->status = MIRN_HTTP_STATUS;
  } else if (t.sink_failed) {
    result->status = MIRN_HTTP_SINK;
    set_message(result, "the body could not be written");
  } else if (rc == CURLE_OPERATION_TIMEDOUT && connected(curl)) {
    // A timeout after the connection was made is reported on its own; a timeout before any
    // connection falls to the branch below.
    result->status = MIRN_HTTP_TIMED_OUT;
    set_message(result, reason);
  } else if (rc != CURLE_OK) {
    // A code of 0 means no status line arrived.
    result->status = code == 0 ? MIRN_HTTP_BEFORE_REPLY : MIRN_HTTP_AFTER_REPLY;
    set_message(result, reason);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  curl_url_cleanup(u);
}

// The same reading as the requests', for callers that name what they refuse.
void http_parse_url(const char* url, MirnHttpUrl* out) {
  // Zeroed first, so every early return leaves ok and has_user at 0.
  std::memset(out, 0, sizeof *out);
  const char* authority = std::strstr(url, "://");
  if (authority != nullptr && (authority[3] == '/' || authority[3] == '\0')) return;
  CURLU* u = curl_url();
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so the caller learns which scheme it got.
  if (curl_url_set(u, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    std::string scheme = part(u, CURLUPART_SCHEME);
    std::string host = part(u, CURLUPART_HOST);
    for (std::string* s : {&scheme, &host}) {
      for (char& c : *s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // IPv6 brackets are dropped here, although url_allowed compares hosts with the brackets kept.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    char* user = nullptr;
    out->has_user = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_OK && user != nullptr ? 1 : 0;
    curl_free(user);
    // ok is set only when the host is not empty and both strings fit with their terminator;
    // has_user is filled in either way.
    if (!host.empty() && scheme.size() < sizeof out->scheme && host.size() < sizeof out->host) {
      std::snprintf(out->scheme, sizeof out->scheme, "%s", scheme.c_str());
      std::snprintf(out->host, sizeof out->host, "%s", host.c_str());
      out->ok = 1;
    }
  }
  curl_url_cleanup(u);
}

constexpr MirnHttpApi kApi = {MIRN_HTTP_ABI, http_perform, http_parse_url};

}  // namespace

// Exported with C linkage and default visibility so that a loader can find it by name; it returns
// a static table that lives as long as the module.
extern "C" __attribute__((visibility("default"))) const MirnHttpApi* mirn_http_module() { return &kApi; }
