// Files of the external test suites that scripts/install-deps fetches.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mirn::concierge::testing {

inline std::filesystem::path cached(const std::string& rel) { return std::filesystem::path(MIRN_CACHE_TESTDATA) / rel; }

// Missing data fails in CI and skips elsewhere, with one line saying so.
#define MIRN_REQUIRE_CACHED(rel)                                                            \
  do {                                                                                      \
    if (!std::filesystem::exists(::mirn::concierge::testing::cached(rel))) {                \
      if (std::getenv("CI")) FAIL() << "missing " << (rel) << ": run scripts/install-deps"; \
      GTEST_SKIP() << "missing " << (rel) << " (scripts/install-deps fetches it)";          \
    }                                                                                       \
  } while (0)

}  // namespace mirn::concierge::testing
