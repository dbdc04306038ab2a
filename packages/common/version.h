// The application's version and build where no version file of a source
// checkout lies above the program: what a packaged engine reports.
#pragma once

#include <string_view>

namespace mirn {

inline constexpr std::string_view kFallbackVersion = "0.1.13";
inline constexpr long long kFallbackBuild = 23;

}  // namespace mirn
