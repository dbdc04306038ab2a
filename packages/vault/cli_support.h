// Shared shape of the vault family's handlers: failures of the kinds that a
// command handles print their bare message and give status 1; any other
// failure goes on to the root.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "common/errors.h"
#include "common/io.h"
#include "vault/secret_input.h"

namespace mirn::vault {

template <typename Body>
int run_handled(std::initializer_list<ErrorKind> handled, Body&& body) {
  try {
    return body();
  } catch (const InputRequired& e) {
    io::err_line(e.what());
    return 1;
  } catch (const Error& e) {
    if (std::find(handled.begin(), handled.end(), e.kind()) == handled.end()) throw;
    io::err_line(e.what());
    return 1;
  }
}

}  // namespace mirn::vault
