#include "common/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/hash.h"

namespace mirn::base64 {
namespace {

TEST(Base64, EncodesTheTestVectorsOfTheStandard) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\0", 3), "//4A"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(encode(bytes), text);
    EXPECT_EQ(decode(text), bytes);
  }
}

TEST(Base64, RoundTripsEveryLength) {
  for (std::size_t n = 0; n < 40; ++n) {
    const std::string bytes = hash::random_bytes(n);
    EXPECT_EQ(decode(encode(bytes)), bytes) << n;
  }
}

TEST(Base64, SkipsForeignCharactersButRequiresPadding) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"Zm9v\nYmFy\n", "foobar"},                            // line breaks
      {" Z m 9 v ", "foo"},                                  // blanks
      {"Zm9v!YmE=", "fooba"},                                // a stray mark
      {"Zm8=trailing", "fo"},                                // nothing after complete padding is read
      {"Zg==Zm9v", "f"},          {"Zm9vYg", std::nullopt},  // padding missing
      {"Zm9vYg=", std::nullopt},                             // padding short
      {"Zm9vY", std::nullopt},                               // one character beyond a group
      {"=Zm9v", "foo"},  // padding before a group's second character counts for nothing
      {"Zm9v====", "foo"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace mirn::base64
