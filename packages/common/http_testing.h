// The failure a request meets, for tests of the HTTP client.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/http.h"

namespace mirn::http {

// The failure that request(r) is typed with; a test failure when it succeeds.
// message and out, when given, receive the error's text and the error.
inline Failure failure_of(const Request& r, std::string* message = nullptr, GetError* out = nullptr) {
  try {
    (void)request(r);
  } catch (const GetError& e) {
    if (message) *message = e.what();
    if (out) *out = e;
    return e.failure();
  }
  ADD_FAILURE() << "no failure for " << r.url;
  return Failure::kSink;
}

}  // namespace mirn::http
