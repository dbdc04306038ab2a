#include "assist/summarize.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/testing/harness.h"
#include "common/text.h"

namespace mirn::assist {
namespace {

using testing::failure_of;

TEST(ValidateOmlxBase, OnlyTheLoopbackHostsAsTheClientReadsThem) {
  const struct {
    std::string base;
    bool allow_remote;
    std::string result;  // the base returned, or the failure
  } cases[] = {
      {" http://127.0.0.1:8000/v1// ", false, "http://127.0.0.1:8000/v1"},
      {"HTTP://LOCALHOST:8000/v1", false, "HTTP://LOCALHOST:8000/v1"},
      {"http://[::1]:8000/v1", false, "http://[::1]:8000/v1"},
      {"https://models.example.test/v1", true, "https://models.example.test/v1"},
      {"", false, "omlx base URL is empty"},
      {"   ", false, "omlx base URL is empty"},
      {"ftp://127.0.0.1/v1", false, "omlx base URL must be http(s), got scheme 'ftp' in 'ftp://127.0.0.1/v1'"},
      {"127.0.0.1:8000", false, "omlx base URL must be http(s), got scheme '' in '127.0.0.1:8000'"},
      {"http:///v1", false, "omlx base URL missing host: 'http:///v1'"},
      {"http://", false, "omlx base URL missing host: 'http:'"},
      {"http://127.0.0.1@evil.test/v1", false,
       "refusing non-loopback omlx base 'http://127.0.0.1@evil.test/v1': local assist sends to loopback only "
       "(127.0.0.1, localhost, ::1) — pass --allow-remote-data to opt in"},
      {"http://127.0.0.2:8000/v1", false,
       "refusing non-loopback omlx base 'http://127.0.0.2:8000/v1': local assist sends to loopback only (127.0.0.1, "
       "localhost, ::1) — pass --allow-remote-data to opt in"},
      {"http://models.example.test/v1", true,
       "refusing plain-http omlx base 'http://models.example.test/v1': remote data goes over https only"},
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = validate_omlx_base(c.base, c.allow_remote);
    } catch (const AssistError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.result) << c.base;
  }
  // A backslash before the at-sign does not hide the host either.
  EXPECT_NE(failure_of([] { validate_omlx_base("http://127.0.0.1:8000\\@evil.test/"); }).find("refusing"),
            std::string::npos);
}

TEST(OmlxBase, SettingsInOrder) {
  testing::ScopedEnv first(ENV_OMLX_BASE, std::nullopt);
  testing::ScopedEnv second(ENV_OMLX_BASE_FALLBACK, std::nullopt);
  EXPECT_EQ(omlx_base(), "http://127.0.0.1:8000/v1");
  {
    testing::ScopedEnv set(ENV_OMLX_BASE_FALLBACK, " http://localhost:9/v1/ ");
    EXPECT_EQ(omlx_base(), "http://localhost:9/v1");
    testing::ScopedEnv blank(ENV_OMLX_BASE, "  ");
    EXPECT_EQ(omlx_base(), "http://localhost:9/v1");
    testing::ScopedEnv wins(ENV_OMLX_BASE, "http://[::1]:1/v1");
    EXPECT_EQ(omlx_base(), "http://[::1]:1/v1");
  }
}

TEST(MockSummarize, PreviewsTheFirstEightLines) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "  line " + std::to_string(i) + "  \n\n";
  const Summary s = mock_summarize(text);
  EXPECT_EQ(s.summary, "[mock assist] Local omlx not called. Context preview (" + std::to_string(text::length(text)) +
                           " chars): line 1 line 2 line 3 line 4 line 5 line 6 line 7 line 8");
  EXPECT_EQ(testing::keys_of(s.to_json()), (std::vector<std::string>{"mode", "model", "summary", "note"}));
  const std::string long_line = std::string(300, 'a') + "é" + std::string(300, 'b');
  EXPECT_EQ(mock_summarize(long_line).summary.substr(mock_summarize(long_line).summary.find("): ") + 3),
            text::prefix(long_line, 400));
  EXPECT_EQ(failure_of([] { summarize_text("x", " LIVEly "); }), "invalid mode 'lively'; expected mock|live");
  EXPECT_EQ(failure_of([] { summarize_text("x", "mock", std::nullopt, std::string("ftp://127.0.0.1")); }),
            "omlx base URL must be http(s), got scheme 'ftp' in 'ftp://127.0.0.1'");
}

}  // namespace
}  // namespace mirn::assist
