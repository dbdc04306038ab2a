// The standing a write of the approved tree arrives with: the claimed
// channel and the prebind token it presents, asked of the
// claimed-authorization guard before the tree is touched.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirn {

inline constexpr std::string_view ENV_PREBIND_TOKEN = "MIRN_PREBIND_TOKEN";

struct Standing {
  std::string channel = "operator";
  std::optional<std::string> prebind_token;
};

}  // namespace mirn
