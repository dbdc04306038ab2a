/*
 * Table-driven checks of the mailbox helpers that need no network: code extraction, path-segment
 * escaping, reply parsing and base URL checking. Each row pairs an input with the exact result or
 * error text, and failure_of captures the thrown message for comparison.
 */
#include "mail/mailbox.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/testing/harness.h"

namespace mirn::mail {
namespace {

TEST(ExtractOtp, PrefersALineThatMentionsACode) {
  // The rows cover several cases: a keyword line beating an earlier number, the whole-text
  // fallback, and a 9-digit run that is no match. They also cover "spinner" matching through
  // "pin", and invalid bytes handed to sanitize.
  const struct {
    std::string text;
    std::optional<std::string> code;
  } cases[] = {
      {"", std::nullopt},
      {"Order 12345 shipped\nThanks\nYour PIN: 4821\n", "4821"},
      {"Order 12345 shipped\nno keywords here 99887766\n", "12345"},
      {"Verification: 123456789 is too long\nref 2024", "2024"},
      {"your one-time code\n 555 66 ", std::nullopt},
      {"OTP:987654.", "987654"},
      {"the spinner 4444 spins", "4444"},
      {"Telefono 0612345678 code 123", std::nullopt},
      {"x\xff\xfe code 7777", "7777"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_otp(c.text), c.code) << c.text;
  // Ties the mock mail to extract_otp: its text body must yield kMockCode.
  EXPECT_EQ(extract_otp(mail_body(mock_mail())), "482913");
}

TEST(EncodeSegment, EveryByteOutsideTheUnreservedSetIsEscaped) {
  EXPECT_EQ(encode_segment("abc-_~09"), "abc-_~09");
  EXPECT_EQ(encode_segment(".."), "%2E%2E");
  EXPECT_EQ(encode_segment("a/b"), "a%2Fb");
  // Already-escaped input is escaped again, since '%' itself is outside the plain set.
  EXPECT_EQ(encode_segment("%2F"), "%252F");
  EXPECT_EQ(encode_segment("?x"), "%3Fx");
  EXPECT_EQ(encode_segment("\xc3\xa9"), "%C3%A9");
}

TEST(ReadReply, ObjectsOnly) {
  EXPECT_EQ(read_reply("u", "  \n"), Json::object());
  EXPECT_EQ(read_reply("u", "{\"a\": 1}")["a"], 1);
  // The \xff row is invalid UTF-8, which read_reply reports as invalid JSON rather than giving a
  // parser reason.
  const struct {
    std::string body;
    std::string message;
  } bad[] = {
      {"not json", "invalid JSON from u"},
      {"{\"a\": \"\xff\"}", "invalid JSON from u"},
      {"[1, 2]", "unexpected reply from u: not a JSON object"},
      {"\"text\"", "unexpected reply from u: not a JSON object"},
  };
  for (const auto& c : bad) EXPECT_EQ(testing::failure_of([&] { read_reply("u", c.body); }), c.message) << c.body;
}

TEST(CheckBase, HttpsOrLoopbackHttpWithoutUserInformation) {
  EXPECT_EQ(check_base("https://mail.example.test//"), "https://mail.example.test");
  for (const char* fine : {"http://127.0.0.1:8787", "http://localhost/", "http://[::1]:9/"}) {
    EXPECT_NO_THROW(check_base(fine)) << fine;
  }
  for (const char* bad : {"http://mail.example.test", "http://127.0.0.2", "https://u:p@mail.example.test",
                          "ftp://mail.example.test", "mail.example.test", "https:///x", ""}) {
    EXPECT_EQ(testing::failure_of([&] { check_base(bad); }),
              std::string("temp-mail base must be https (http only to 127.0.0.1, localhost or ::1): ") + bad)
        << bad;
  }
}

}  // namespace
}  // namespace mirn::mail
