// Table texts with "{name}" places for values.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace mirn::citizenship {

using Fills = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Replaces each "{name}" of the template with its value, in one pass over the
// template (a value is never scanned again); other braces stay as they are.
inline std::string fill(std::string_view tmpl, Fills values) {
  std::string out;
  out.reserve(tmpl.size());
  std::size_t i = 0;
  while (i < tmpl.size()) {
    bool replaced = false;
    if (tmpl[i] == '{') {
      for (const auto& [name, value] : values) {
        if (tmpl.substr(i + 1, name.size()) == name && tmpl.substr(i + 1 + name.size(), 1) == "}") {
          out += value;
          i += name.size() + 2;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += tmpl[i++];
  }
  return out;
}

}  // namespace mirn::citizenship
