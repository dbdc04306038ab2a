#include "strip/stripper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/testing/harness.h"
#include "common/text.h"
#include "vault/layout.h"
#include "vault/secrets.h"

namespace mirn::strip {
namespace {

// A plausible secret identifier whose last group holds a telephone-like run.
const std::string kStripperId = "7d3e1f20-9c4b-4a61-8f2e-a3125550199b";
const std::string kStripperToken = "\u27e6SSN:" + kStripperId + ":last4=1234\u27e7";

Json entry(const std::string& id, const std::string& kind, const std::string& last4) {
  return Json{{"secret_id", id}, {"person_xref", "@I1@"}, {"kind", kind}, {"last4", last4}};
}

const Json kRegistry = Json::array({entry(kStripperId, "ssn", "1234")});
const StripOptions kAll{.passport = true, .extra_pii = true};

TEST(Strip, FullSsnsBecomeTokensOrMaskedForms) {
  struct Case {
    std::string text;
    Json registry;
    std::string out;
  };
  const Json none = Json::array();
  const std::vector<Case> cases = {
      {"SSN 900-00-1234.", kRegistry, "SSN " + kStripperToken + "."},
      {"SSN 900-00-5678.", kRegistry, "SSN XXX-XX-5678."},
      {"900 00 1234|900.00.1234|900/00/1234|900\u201300\u20131234|900001234", none,
       "XXX-XX-1234|XXX-XX-1234|XXX-XX-1234|XXX-XX-1234|XXX-XX-1234"},
      {"1900-00-1234 and 9000012345 stay", kRegistry, "1900-00-1234 and 9000012345 stay"},
      {"\u0669\u0660\u0660-\u0660\u0660-\u0661\u0662\u0663\u0664", none, "XXX-XX-\u0661\u0662\u0663\u0664"},
      {"Giuseppe Rossi, born 1901 in Palermo", kRegistry, "Giuseppe Rossi, born 1901 in Palermo"},
      {"", kRegistry, ""},
      {"bad byte \xff 900-00-1234", none, "bad byte \ufffd XXX-XX-1234"},  // still read, never skipped
  };
  for (const Case& c : cases) EXPECT_EQ(strip_text(c.text, c.registry, {}), c.out) << c.text;
}

TEST(Strip, RegistryIndexPrefersTheFirstEntryOfKindSsn) {
  struct Case {
    const char* what;
    Json registry;
    std::string id;  // named by the token; "" for the masked form
  };
  const std::vector<Case> cases = {
      {"a later ssn replaces another kind", Json::array({entry("pp", "passport", "1234"), entry("ss", "SSN", "1234")}),
       "ss"},
      {"the first ssn stays", Json::array({entry("s1", "ssn", "1234"), entry("s2", "ssn", "1234")}), "s1"},
      {"the first of other kinds stays", Json::array({entry("t1", "tin", "1234"), entry("t2", "itin", "1234")}), "t1"},
      {"last4 must be four digits", Json::array({entry("x", "ssn", "234"), entry("y", "ssn", "01234")}), ""},
      {"entries that are no objects are passed over", Json::array({5, "s", entry("z", "ssn", "1234")}), "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expected = c.id.empty() ? "XXX-XX-1234" : "\u27e6SSN:" + c.id + ":last4=1234\u27e7";
    EXPECT_EQ(strip_text("900-00-1234", c.registry, {}), expected);
  }
}

TEST(Strip, TokensSurviveEveryLaterPass) {
  // The telephone pass would otherwise rewrite 3125550199 inside the identifier.
  EXPECT_EQ(strip_text("SSN 900-00-1234", kRegistry, kAll), "SSN " + kStripperToken);
  EXPECT_EQ(strip_text("kept: " + kStripperToken + " and " + kStripperToken, kRegistry, kAll),
            "kept: " + kStripperToken + " and " + kStripperToken);
  EXPECT_EQ(strip_text("900-00-" + kStripperToken, kRegistry, kAll), "900-00-" + kStripperToken);
}

TEST(Strip, ForgedTokensAndStandInsGetNoShelter) {
  const Json none = Json::array();
  // A token naming no registry entry is ordinary text.
  EXPECT_EQ(strip_text("\u27e6SSN:900-00-1234:last4=1234\u27e7", none, {}), "\u27e6SSN:XXX-XX-1234:last4=1234\u27e7");
  EXPECT_EQ(strip_text("\u27e6SSN:ann@example.org:last4=1234\u27e7", none, kAll),
            "\u27e6SSN:\u27e6EMAIL:redacted\u27e7:last4=1234\u27e7");
  EXPECT_EQ(strip_text("\u27e6SSN:abc:last4=1234\u27e7", none, kAll), "\u27e6SSN:abc:last4=1234\u27e7");

  // Private-use characters, including what a stand-in is made of, pass through as they are.
  std::u32string block;
  for (char32_t c = 0xE000; c < 0xE200; ++c) block += c;
  const std::string pua = text::encode(block);
  EXPECT_EQ(strip_text(pua + " " + kStripperToken + " 900-00-1234 " + pua, kRegistry, kAll),
            pua + " " + kStripperToken + " " + kStripperToken + " " + pua);
}

TEST(Strip, RedactionPasses) {
  struct Case {
    std::string text;
    StripOptions options;
    std::string out;
  };
  const StripOptions plain{};
  const StripOptions passport{.passport = true};
  const StripOptions extra{.extra_pii = true};
  const std::string key =
      "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNz\n" + kStripperToken + "\n-----END PRIVATE KEY-----";
  const std::vector<Case> cases = {
      {"CF rssmra80a01h501u, RSSMRAXXA01H501U", plain, "CF \u27e6CF:redacted\u27e7, RSSMRAXXA01H501U"},
      {"passport X12345678, x12345678, AX12345678", passport,
       "passport \u27e6PASSPORT:redacted\u27e7, x12345678, AX12345678"},
      {"passport X12345678", plain, "passport X12345678"},
      {"mail ann.b+c@example.co.uk, call +1 (555) 123-4567", plain,
       "mail ann.b+c@example.co.uk, call +1 (555) 123-4567"},
      {"mail ann.b+c@example.co.uk, call +1 (555) 123-4567", extra,
       "mail \u27e6EMAIL:redacted\u27e7, call \u27e6PHONE:redacted\u27e7"},
      {"555.123.4567 / +39 06 12345678 / 333 1234567 / 15551234567", extra,
       // Without a leading "+" the pattern's optional separator takes the blank before the number.
       "\u27e6PHONE:redacted\u27e7 / \u27e6PHONE:redacted\u27e7 /\u27e6PHONE:redacted\u27e7 / "
       "\u27e6PHONE:redacted\u27e7"},
      {"555-123-45678 and 2555-123-4567 stay", extra, "555-123-45678 and 2555-123-4567 stay"},
      {"keys sk-abcdefghijKLMNOPQRST1234 ghp_abcdefghijklmnopqrstuvwxyz xoxb-1234567890-abc", extra,
       "keys \u27e6SECRET:redacted\u27e7 \u27e6SECRET:redacted\u27e7 \u27e6SECRET:redacted\u27e7"},
      {"short sk-abc and xoxq-abcdefghijk", extra, "short sk-abc and xoxq-abcdefghijk"},
      {"before " + key + " after", extra, "before \u27e6SECRET:redacted\u27e7 after"},  // the token inside goes too
      {"SSN 900-00-5678 is not a phone", extra, "SSN XXX-XX-5678 is not a phone"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_text(c.text, kRegistry, c.options), c.out) << c.text;
}

// Texts that make a pattern of the strip fail late from many starting positions
// finish, and hand back whole UTF-8; how long they take is measured in bench/.
TEST(Strip, MegabytesOfAdversarialTextFinish) {
  const std::vector<std::string> units = {
      "-----BEGIN PRIVATE KEY-----\n",
      "-----BEGIN RSA PRIVATE KEY----- -----END EC PRIVATE",
      "\u27e6SSN:",
      "\u27e6SSN:x:last4=1234",
      "123 45 ",
      "1-",
      "900-00-123",
      "+39 06 ",
      "(555) 123-",
      "a.",
      "a@",
      "a@a.",
      "@a.b",
      "sk-",
      "xoxb-",
      "ghp_aaaaaaaaaaaaaaaaaaa ",
      "RSSMRA80A01H501",
      "X1234567",
      "\xee\x80\x80",  // the block of the strip's stand-ins
  };
  for (const std::string& unit : units) {
    std::string text;
    while (text.size() < (1 << 20)) text += unit;
    EXPECT_TRUE(text::is_valid_utf8(strip_text(text, kRegistry, kAll))) << unit;
  }
}

TEST(Strip, ExtraPiiSettingFromTheEnvironment) {
  const char* saved = std::getenv(ENV_EXTRA_PII);
  const std::string restore = saved ? saved : "";
  for (const auto& [value, on] : std::vector<std::pair<const char*, bool>>{{"1", true},
                                                                           {" On ", true},
                                                                           {"YES", true},
                                                                           {"true", true},
                                                                           {"0", false},
                                                                           {"no", false},
                                                                           {"", false},
                                                                           {"2", false}}) {
    ::setenv(ENV_EXTRA_PII, value, 1);
    EXPECT_EQ(extra_pii_enabled_from_env(), on) << value;
  }
  ::unsetenv(ENV_EXTRA_PII);
  EXPECT_FALSE(extra_pii_enabled_from_env());
  if (saved) ::setenv(ENV_EXTRA_PII, restore.c_str(), 1);
}

class WithProject : public ::testing::Test {
 protected:
  void SetUp() override { vault::create_layout(vault, "p"); }
  Project project(const std::string& id = "p") const { return vault.project(id); }
  std::size_t reveals() const {
    const std::string log = mirn::testing::read_file(dir.path() / "p/audit/audit.log.jsonl");
    std::size_t n = 0;
    for (auto at = log.find("strip.reinflate"); at != std::string::npos; at = log.find("strip.reinflate", at + 1)) ++n;
    return n;
  }
  mirn::testing::TempDir dir;
  const Vault vault{dir.path()};
};

TEST_F(WithProject, StripThenReinflateGivesTheTextBack) {
  const std::string id = vault::add_secret(project(), "@I1@", "ssn", "900-00-1234", "pw");
  const std::string original = "SSN 900-00-1234, again 900 00 1234; CF RSSMRA80A01H501U; other 900-00-5678";
  const std::string stripped = strip_for_llm(original, project(), false, false);
  const std::string token = format_ssn_token(id, "1234");
  EXPECT_EQ(stripped, "SSN " + token + ", again " + token + "; CF \u27e6CF:redacted\u27e7; other XXX-XX-5678");
  EXPECT_EQ(reinflate_secrets(stripped, project(), "pw"),
            "SSN 900-00-1234, again 900-00-1234; CF \u27e6CF:redacted\u27e7; other XXX-XX-5678");
  EXPECT_EQ(reveals(), 1u);  // one reveal per distinct secret
}

TEST_F(WithProject, ReinflateFailuresPassThrough) {
  try {
    reinflate_secrets("x", project(), "");
    ADD_FAILURE();
  } catch (const InvalidValueError& e) {
    EXPECT_STREQ(e.what(), "passphrase required for reinflate_secrets");
  }
  EXPECT_THROW(reinflate_secrets(kStripperToken, project(), "pw"), NotFoundError);  // no envelope yet
  EXPECT_EQ(reinflate_secrets("no tokens here", project(), "pw"), "no tokens here");
  vault::add_secret(project(), "@I1@", "ssn", "900-00-1234", "pw");
  EXPECT_THROW(reinflate_secrets(kStripperToken, project(), "wrong"), CryptoError);
  EXPECT_THROW(reinflate_secrets(kStripperToken, project(), "pw"), MissingKeyError);
  EXPECT_EQ(reveals(), 0u);
}

TEST_F(WithProject, StripReadsTheProjectRegistryAndTheEnvironment) {
  try {
    strip_for_llm("x", project("q"));
    ADD_FAILURE();
  } catch (const NotFoundError& e) {
    EXPECT_STREQ(e.what(), "project not found: q");
  }
  ::setenv(ENV_EXTRA_PII, "on", 1);
  EXPECT_EQ(strip_for_llm("ann@example.org", project()), "\u27e6EMAIL:redacted\u27e7");
  EXPECT_EQ(strip_for_llm("ann@example.org", project(), false, false), "ann@example.org");
  ::unsetenv(ENV_EXTRA_PII);
  dir.write("p/secrets/registry.json", "{\"secrets\": [");
  EXPECT_THROW(strip_for_llm("x", project()), InvalidValueError);
}

}  // namespace
}  // namespace mirn::strip
