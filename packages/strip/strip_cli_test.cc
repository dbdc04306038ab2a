/*
 * Runs the strip commands end to end against a temporary vault holding project p, and checks exit
 * status, standard output and standard error exactly. Whether a registry file exists decides the
 * output form. With no registry, numbers become masked last-four forms. After register_secret, the
 * single ssn entry with last four 1234 turns each 900-00-1234 into kToken. Each run passes
 * MIRN_STRIP_EXTRA_PII and standard input through RunOptions.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/testing/harness.h"

namespace mirn::strip {
namespace {

using mirn::testing::RunOptions;
using mirn::testing::RunResult;

const std::string kId = "c0ffee00-1111-4222-8333-444455556666";
// This is the token format_ssn_token yields for the registered entry, using the synthetic number's
// last four.
const std::string kToken = "\u27e6SSN:" + kId + ":last4=1234\u27e7";
// These are the three lines cmd_test prints for project p before stripping.
const std::string kHeader =
    "=== mirn strip test ===\n"
    "project: p\n"
    "inbound (synthetic): Applicant SSN is 900-00-1234. Please summarize eligibility. Reference also ends with "
    "900-00-1234.\n";

RunOptions options(std::optional<std::string> extra_pii = std::nullopt, std::string stdin_data = "") {
  RunOptions o;
  o.env = {{"MIRN_STRIP_EXTRA_PII", extra_pii}};
  o.stdin_data = std::move(stdin_data);
  return o;
}

class StripCommands : public ::testing::Test {
 protected:
  // Each test starts with project p and no registry file written.
  void SetUp() override { vault.create_project("p"); }
  void register_secret() const {
    // The registry holds one entry of kind ssn with last4 1234, which matches both occurrences of
    // the synthetic number.
    vault.dir().write("p/secrets/registry.json", "{\"secrets\": [{\"secret_id\": \"" + kId +
                                                     "\", \"person_xref\": \"@I1@\", \"kind\": \"ssn\", \"last4\": "
                                                     "\"1234\"}]}\n");
  }
  // Prepends the command and project, so cases list only the text and switches.
  RunResult text(std::vector<std::string> args, const RunOptions& o = options()) const {
    args.insert(args.begin(), {"strip", "text", "--project", "p"});
    return vault.run(args, o);
  }
  mirn::testing::TempVault vault;
};

TEST_F(StripCommands, SyntheticTestPassesWithMaskedFormsOrTokens) {
  RunResult r = vault.run({"strip", "test", "--project", "p"}, options());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader +
                       "outbound: Applicant SSN is XXX-XX-1234. Please summarize eligibility. Reference also ends with "
                       "XXX-XX-1234.\n"
                       "PASS: no full SSN outbound; token or last4 form present\n");
  EXPECT_EQ(r.err, "");

  register_secret();
  r = vault.run({"strip", "test", "--project", "p"}, options());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHeader + "outbound: Applicant SSN is " + kToken +
                       ". Please summarize eligibility. Reference also ends with " + kToken +
                       ".\nPASS: no full SSN outbound; token or last4 form present\n");
}

TEST_F(StripCommands, SyntheticTestReportsAFailingStrip) {
  // Project q does not exist, yet the three header lines still print before the strip raises, and
  // the error carries the test command's prefix.
  RunResult r = vault.run({"strip", "test", "--project", "q"}, options());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "=== mirn strip test ===\nproject: q\n" + kHeader.substr(kHeader.find("inbound")));
  EXPECT_EQ(r.err, "FAIL: strip_for_llm raised: project not found: q\n");

  // A truncated registry file makes the strip fail, and the message is expected to name the file.
  vault.dir().write("p/secrets/registry.json", "{\"secrets\": [");
  r = vault.run({"strip", "test", "--project", "p"}, options());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("FAIL: strip_for_llm raised: ")) << r.err;
  EXPECT_NE(r.err.find("registry.json"), std::string::npos) << r.err;
}

TEST_F(StripCommands, TextFromTheArgumentOrStandardInput) {
  register_secret();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    RunOptions o;
    std::string out;
  };
  const std::string input = "SSN 900-00-1234, mail ann@example.org, call 555-123-4567";
  const std::string plain = "SSN " + kToken + ", mail ann@example.org, call 555-123-4567\n";
  // The phone pattern's optional leading separator consumes the space before the number, so "call"
  // is followed directly by the redaction.
  const std::string extra = "SSN " + kToken + ", mail \u27e6EMAIL:redacted\u27e7, call\u27e6PHONE:redacted\u27e7\n";
  // The environment value " Yes" enables extra PII after trimming and lower-casing. "0" does not,
  // so the last switch case shows the switch taking effect when placed after the text.
  const std::vector<Case> cases = {
      {"argument", {input}, options(), plain},
      {"standard input", {"-"}, options(std::nullopt, input), plain},
      {"a final line feed is not doubled", {"-"}, options(std::nullopt, input + "\n"), plain},
      {"switch", {"--extra-pii", input}, options(), extra},
      {"environment", {input}, options(" Yes"), extra},
      {"switch after the text", {input, "--extra-pii"}, options("0"), extra},
      {"empty text prints nothing", {""}, options(), ""},
      {"empty standard input prints nothing", {"-"}, options(), ""},
      {"lines keep their breaks", {"a 900-00-1111\nb 900-00-2222\n\n"}, options(), "a XXX-XX-1111\nb XXX-XX-2222\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = text(c.args, c.o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(StripCommands, TextFailuresGoToStandardError) {
  // The text command adds no prefix, so only the message reaches standard error.
  RunResult r = vault.run({"strip", "text", "--project", "q", "900-00-1234"}, options());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "project not found: q\n");

  // Whatever the error for a project id with a path step, the message must not repeat the number.
  r = vault.run({"strip", "text", "--project", "../p", "900-00-1234"}, options());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("900-00-1234"), std::string::npos);
}

}  // namespace
}  // namespace mirn::strip
