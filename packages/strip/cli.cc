/*
 * Registers a strip command with two subcommands, each requiring a project id. The test subcommand
 * runs a fixed synthetic text through strip_for_llm and checks the output for leftover full
 * numbers. The text subcommand strips its argument or standard input and prints the result. Both
 * catch Error from the strip, print its message to standard error and return 1.
 */
#include "strip/cli.h"

#include "common/errors.h"
#include "common/io.h"
#include "strip/patterns.h"
#include "strip/stripper.h"

namespace mirn::strip {
namespace {

// The number appears twice, so a pass that replaced only the first occurrence would fail the
// checks below.
constexpr const char* kSyntheticInbound =
    "Applicant SSN is 900-00-1234. Please summarize eligibility. Reference also ends with 900-00-1234.";

const Regex& masked_form() {
  static const Regex re(R"(XXX-XX-\d{4})");
  return re;
}

const Regex& any_ssn_token() {
  static const Regex re("\u27e6SSN:[^\u27e7]*\u27e7");
  return re;
}

int cmd_test(const args::Invocation& inv) {
  const std::string project_id = inv.str("project");
  io::out_line("=== mirn strip test ===");
  io::out_line("project: " + project_id);
  io::out_line(std::string("inbound (synthetic): ") + kSyntheticInbound);
  std::string outbound;
  try {
    outbound = strip_for_llm(kSyntheticInbound, project_id, inv.vault_root());
  } catch (const Error& e) {
    io::err_line(std::string("FAIL: strip_for_llm raised: ") + e.what());
    return 1;
  }
  io::out_line("outbound: " + outbound);
  // Accepted forms are deleted first, so SSN_PATTERN searches only what is left; digits inside a
  // token identifier would otherwise count as a full number.
  const std::string rest = masked_form().sub(any_ssn_token().sub(outbound, ""), "");
  if (outbound.find("900-00-1234") != std::string::npos || SSN_PATTERN().search(rest)) {
    io::out_line("FAIL: full SSN present in outbound LLM path");
    return 1;
  }
  // Passing also needs one replacement form to be present, so output with the number simply
  // deleted fails here.
  if (!ssn_token_pattern().search(outbound) && !masked_form().search(outbound)) {
    io::out_line("FAIL: expected token or last4 fallback form in outbound");
    return 1;
  }
  io::out_line("PASS: no full SSN outbound; token or last4 form present");
  return 0;
}

int cmd_text(const args::Invocation& inv) {
  const std::string given = inv.str("text");
  const std::string text = given == "-" ? io::in_all() : given;
  // The switch can only force extra PII on; without it, nullopt leaves the choice to the
  // environment.
  const std::optional<bool> extra_pii = inv.flag("extra_pii") ? std::optional<bool>(true) : std::nullopt;
  std::string stripped;
  try {
    stripped = strip_for_llm(text, inv.str("project"), inv.vault_root(), false, extra_pii);
  } catch (const Error& e) {
    io::err_line(e.what());
    return 1;
  }
  if (stripped.empty()) return 0;
  io::out(stripped);
  // A line feed is added only when missing, so text already ending in one does not get a second.
  if (stripped.back() != '\n') io::out("\n");
  return 0;
}

}  // namespace

void register_strip_parser(args::Parser& root) {
  args::Parser& family = root.command("strip", "secret-strip / LLM proxy");
  family.commands_dest("strip_cmd");

  args::Parser& test = family.command("test", "synthetic SSN strip test (900-00-1234); assert no full SSN outbound");
  test.option("--project", "project id").required();
  test.handler(cmd_test);

  args::Parser& text = family.command("text", "strip SSNs from text (default LLM path)");
  text.option("--project", "project id").required();
  text.flag("--extra-pii", "also redact email/phone/API-key style secrets (K215; or set MIRN_STRIP_EXTRA_PII=1)");
  text.positional("text", "text to strip, or '-' to read stdin");
  text.handler(cmd_text);
}

}  // namespace mirn::strip
