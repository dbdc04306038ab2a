#include "support/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/harness.h"

namespace mirn::support {
namespace {

// Texts that make a redaction pattern fail late from many starting positions.
TEST(Redact, MegabytesOfAdversarialTextFinish) {
  const std::vector<std::string> units = {
      "123 45 ", "1-", "payload", "sig = ", "/projects/", "/projects/x", "/home/", "/Users/x", "C:\\Users\\", "Mirn",
  };
  for (const std::string& unit : units) {
    std::string text;
    while (text.size() < (1 << 20)) text += unit;
    EXPECT_FALSE(redact(text).empty()) << unit;
  }
}

}  // namespace
}  // namespace mirn::support
