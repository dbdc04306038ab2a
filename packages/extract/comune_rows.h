// A fast reader for the comuni cache's own form: a JSON array of objects with
// exactly the text members cc, prov and nome and the boolean active. Callers
// look up once per person of a tree, so the cache is read often; anything
// else in the text is left to the generic JSON reader.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "extract/comune.h"

namespace mirn::extract {

// The rows, or nullopt when the text is not exactly of that form (then the
// generic reader decides, with its own messages). The text is valid UTF-8.
std::optional<std::vector<ComuneRecord>> read_plain_comune_rows(std::string_view text);

}  // namespace mirn::extract
