// Opens a research address in the user's browser through the system opener
// (xdg-open here, open on macOS), only after the host allowlist check.
#pragma once

#include <string>
#include <string_view>

namespace mirn::extract {

// An opener that keeps a new browser in the foreground is left running after
// this long and the address counts as opened.
inline constexpr double OPENER_WAIT_SECONDS = 10.0;

// The checked address, once the opener has taken it. The check's failures
// pass through; an opener that cannot be started or that fails raises
// IoError naming it.
std::string open_research_url_in_browser(std::string_view address, double wait_seconds = OPENER_WAIT_SECONDS);

}  // namespace mirn::extract
