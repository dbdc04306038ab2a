#include "lib/assets.h"

#include <algorithm>

namespace mirn::desktop::shell {

// An exact, case-sensitive linear search; nullptr when no entry matches.
const Asset* find_asset(std::string_view path) {
  const auto assets = embedded_assets();
  const auto it = std::find_if(assets.begin(), assets.end(), [&](const Asset& a) { return a.path == path; });
  return it == assets.end() ? nullptr : &*it;
}

}  // namespace mirn::desktop::shell
