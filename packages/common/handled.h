// The shape every command handler shares: a failure of a kind that the
// command handles prints its message alone on standard error and gives
// status 1; any other failure goes on to the root.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "common/errors.h"
#include "common/io.h"

namespace mirn {

template <typename Body>
int run_handled(std::initializer_list<ErrorKind> handled, Body&& body) {
  try {
    return body();
  } catch (const Error& e) {
    if (std::find(handled.begin(), handled.end(), e.kind()) == handled.end()) throw;
    io::err_line(e.what());
    return 1;
  }
}

}  // namespace mirn
