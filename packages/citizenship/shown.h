// How the values of a plan read as text. A plan may have been edited by
// hand, so a reader takes any JSON value where a text is expected.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/literal.h"

namespace mirn::citizenship {

// A missing or null value is the empty text, any other value its text form.
inline std::string shown(const Json& value) { return value.is_null() ? std::string() : text_form(value); }

// An empty value (null, false, zero, an empty text, list or object) gives
// the fallback.
inline std::string shown_or(const Json& value, std::string_view fallback) {
  return json::truthy(value) ? text_form(value) : std::string(fallback);
}

}  // namespace mirn::citizenship
