// Shared shape of the vault family's handlers: failures of the kinds that a
// command handles print their bare message and give status 1; any other
// failure goes on to the root.
#pragma once

#include <initializer_list>
#include <utility>

#include "common/handled.h"
#include "common/io.h"
#include "vault/secret_input.h"

namespace mirn::vault {

// As mirn::run_handled, and a missing passphrase or value always ends the
// command with its message and status 1.
template <typename Body>
int run_handled(std::initializer_list<ErrorKind> handled, Body&& body) {
  try {
    return mirn::run_handled(handled, std::forward<Body>(body));
  } catch (const InputRequired& e) {
    io::err_line(e.what());
    return 1;
  }
}

}  // namespace mirn::vault
