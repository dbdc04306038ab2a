// The boundary between the engine and its HTTP module (lib/mirn/mirn-http.so),
// which holds the HTTP client library. Plain C types only: the module is
// opened with dlopen at the first request a command makes.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr std::uint32_t MIRN_HTTP_ABI = 1;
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
};

// Receives body bytes; returns 0 when they were taken.
typedef int (*MirnHttpSink)(void* context, const char* data, std::size_t size);

struct MirnHttpGet {
  const char* url;
  // The host the caller allowed; the module refuses a URL whose parsed host
  // differs or that carries user information.
  const char* expected_host;
  const char* user_agent;
  const char* ca_file;  // nullptr: the system's store
  std::uint64_t max_bytes;
  long connect_timeout_sec;
  long inactivity_timeout_sec;
  long total_timeout_sec;
  MirnHttpSink sink;
  void* context;
};

struct MirnHttpResult {
  int status;
  long http_code;
  char message[512];
};

struct MirnHttpApi {
  std::uint32_t abi;
  void (*get)(const MirnHttpGet* request, MirnHttpResult* result);
};

typedef const MirnHttpApi* (*MirnHttpEntry)(void);
}
