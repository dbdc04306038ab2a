// A list of table texts as a JSON list.
#pragma once

#include <string>

#include "citizenship/tables.h"
#include "common/json.h"

namespace mirn::citizenship {

inline Json text_list(Texts texts) {
  Json out = Json::array();
  for (std::string_view text : texts) out.push_back(std::string(text));
  return out;
}

}  // namespace mirn::citizenship
