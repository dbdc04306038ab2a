// Boundary repair of truncated JSON: only closing brackets are ever
// appended, and GEDCOM text is never touched.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace mirn::extract {

struct JsonRepair {
  bool ok = false;
  std::string text;  // the repaired text, or the text unchanged
  bool applied = false;
  std::string reason;

  // {ok, text, applied, reason}
  Json to_json() const;
};

// "Valid" means the engine's JSON reader accepts it (so NaN is not). A
// repair is the trimmed text and the closers it lacks, innermost first, and
// only when that parses.
JsonRepair repair_boundary(std::string_view text);

}  // namespace mirn::extract
