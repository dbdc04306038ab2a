// The engine's JSON value type, declared only: a header that passes it by
// reference includes this, so that its includers do not all compile the
// whole JSON library.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace mirn {

// Order-keeping JSON value: members stand in the order they were added.
using Json = nlohmann::ordered_json;

}  // namespace mirn
