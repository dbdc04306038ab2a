// The engine's HTTP module: one request through libcurl, opened at first use
// so that no other command loads the HTTP stack.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr std::uint32_t MIRN_HTTP_ABI = 1;
inline constexpr const char* MIRN_HTTP_MODULE_FILE = "mirn-http.so";
inline constexpr const char* MIRN_HTTP_ENTRY = "mirn_http_module";

typedef void (*MirnHttpSink)(void* context, const char* data, std::size_t size);

struct MirnHttpRequest {
  const char* method;
  const char* url;
  const char* const* headers;  // "Name: value", ends with nullptr
  const char* body;            // nullptr: none
  std::size_t body_size;
  long timeout_seconds;
  std::size_t body_limit;  // the response is cut off beyond this many bytes
};

struct MirnHttpApi {
  std::uint32_t abi;
  // 0 and the status in *status when a response came; otherwise non-zero
  // and the transport's reason in error (NUL-terminated, cut to error_size).
  int (*request)(const MirnHttpRequest* request, long* status, MirnHttpSink sink, void* context, char* error,
                 std::size_t error_size);
};

typedef const MirnHttpApi* (*MirnHttpEntry)(void);
}
