// The boundary between the engine and its HTTP module (lib/mirn/mirn-http.so),
// which holds the HTTP client library. Plain C types only: the module is
// opened with dlopen at the first request a command makes.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr std::uint32_t MIRN_HTTP_ABI = 3;
inline constexpr const char* MIRN_HTTP_MODULE_FILE = "mirn-http.so";
inline constexpr const char* MIRN_HTTP_ENTRY = "mirn_http_module";

enum MirnHttpStatus : int {
  MIRN_HTTP_OK = 0,
  MIRN_HTTP_BEFORE_REPLY = 1,  // name, connect, TLS, connect time-out, bad address
  MIRN_HTTP_AFTER_REPLY = 2,   // the reply began and then failed (reset, stall)
  MIRN_HTTP_TOO_LARGE = 3,     // the body went past max_bytes
  MIRN_HTTP_STATUS = 4,        // a status of 300 or more (redirects are never followed)
  MIRN_HTTP_REFUSED = 5,       // the URL is not what the caller checked
  MIRN_HTTP_SINK = 6,          // the sink refused a piece
  MIRN_HTTP_TIMED_OUT = 7,     // a time-out once the connection stood
};

enum MirnHttpSchemes : int {
  MIRN_HTTP_SCHEMES_ANY = 0,                      // http or https: the caller checked the scheme
  MIRN_HTTP_SCHEMES_HTTPS = 1,                    // https only
  MIRN_HTTP_SCHEMES_HTTPS_OR_LOOPBACK = 2,        // and plain http to 127.0.0.0/8, ::1 and localhost
  MIRN_HTTP_SCHEMES_HTTPS_OR_EXACT_LOOPBACK = 3,  // and plain http to 127.0.0.1, ::1 and localhost only
};

// Receives body bytes; returns 0 when they were taken.
typedef int (*MirnHttpSink)(void* context, const char* data, std::size_t size);

struct MirnHttpRequest {
  const char* method;  // "GET", "PUT", "POST", ...
  const char* url;
  // The module reads the URL with the client library's own parser, refuses
  // user information and an empty authority, and when expected_host is set
  // refuses a URL whose host differs.
  const char* expected_host;   // nullptr: any host
  int schemes;                 // MirnHttpSchemes
  const char* const* headers;  // "Name: value", ends with nullptr
  const char* body;            // nullptr: none
  std::size_t body_size;
  const char* user_agent;  // nullptr: none
  const char* ca_file;     // nullptr: the system's store
  std::uint64_t max_bytes;
  long connect_timeout_sec;
  long inactivity_timeout_sec;
  long total_timeout_sec;
  MirnHttpSink sink;
  void* context;
  // The body of a status of 300 or more, up to error_max_bytes; nullptr: dropped.
  MirnHttpSink error_sink;
  void* error_context;
  std::size_t error_max_bytes;
};

struct MirnHttpResult {
  int status;
  long http_code;
  char message[512];
};

// A URL as the module's parser reads it (any scheme).
struct MirnHttpUrl {
  int ok;           // 0: the parser refused it, or it has no host
  char scheme[64];  // lower-case
  char host[1024];  // lower-case, IPv6 brackets removed
  int has_user;     // user information present
};

struct MirnHttpApi {
  std::uint32_t abi;
  void (*perform)(const MirnHttpRequest* request, MirnHttpResult* result);
  void (*parse_url)(const char* url, MirnHttpUrl* out);
};

typedef const MirnHttpApi* (*MirnHttpEntry)(void);
}
