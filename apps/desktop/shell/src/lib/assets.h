// The built interface, compiled into the program: one entry per file of the
// interface's build, keyed by its path under the scheme's root.
#pragma once

#include <span>
#include <string_view>

namespace mirn::desktop::shell {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-….js"
  std::string_view bytes;
};

std::span<const Asset> embedded_assets();

// The asset at exactly that path, or nullptr.
const Asset* find_asset(std::string_view path);

}  // namespace mirn::desktop::shell
