// The `strip` family: the self-test of the strip and stripping given text.
#include "common/io.h"
#include "strip/cli.h"
#include "strip/patterns.h"
#include "strip/stripper.h"

namespace mirn::strip {
namespace {

using command::Context;
using command::ExitStatus;

// The number appears twice, so both occurrences must be replaced for the checks below to pass.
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

// Errors from strip_for_llm are not caught here; the kCommands entry for test reports them with
// the prefix "FAIL: strip_for_llm raised: ", as the command tests expect.
ExitStatus cmd_test(const Context& ctx) {
  const std::string& project_id = ctx.args().str("project");
  io::out_line("=== mirn strip test ===");
  io::out_line("project: " + project_id);
  io::out_line(std::string("inbound (synthetic): ") + kSyntheticInbound);
  const std::string outbound = strip_for_llm(kSyntheticInbound, ctx.project());
  io::out_line("outbound: " + outbound);
  // Tokens and masked forms are deleted first, so SSN_PATTERN searches only the remaining text and
  // digits inside a token identifier cannot count as a full number.
  const std::string rest = masked_form().sub(any_ssn_token().sub(outbound, ""), "");
  if (outbound.find("900-00-1234") != std::string::npos || SSN_PATTERN().search(rest)) {
    io::out_line("FAIL: full SSN present in outbound LLM path");
    return ExitStatus::kFailure;
  }
  // Output with the number simply deleted fails here, because one replacement form must be
  // present.
  if (!ssn_token_pattern().search(outbound) && !masked_form().search(outbound)) {
    io::out_line("FAIL: expected token or last4 fallback form in outbound");
    return ExitStatus::kFailure;
  }
  io::out_line("PASS: no full SSN outbound; token or last4 form present");
  return ExitStatus::kOk;
}

ExitStatus cmd_text(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const std::string given = args.str("text");
  const std::string text = given == "-" ? io::in_all() : given;
  // Without the switch, nullopt lets strip_for_llm read MIRN_STRIP_EXTRA_PII; the switch can only
  // turn extra PII on.
  const std::optional<bool> extra_pii = args.flag("extra_pii") ? std::optional<bool>(true) : std::nullopt;
  // Passing false means passport-like numbers are not redacted on this path.
  const std::string stripped = strip_for_llm(text, ctx.project(), false, extra_pii);
  if (stripped.empty()) return ExitStatus::kOk;
  io::out(stripped);
  // A line feed is added only when missing, so input ending in one is not given a second.
  if (stripped.back() != '\n') io::out("\n");
  return ExitStatus::kOk;
}

// Only the text subcommand gets these declarations; its kCommands entry names this function, and
// the entry for test does not.
void declare_text(args::Parser& command) {
  command.flag("--extra-pii", "also redact email/phone/API-key style secrets (K215; or set MIRN_STRIP_EXTRA_PII=1)");
  command.positional("text", "text to strip, or '-' to read stdin");
}

// Any failure of the strip ends either command.
constexpr command::Command kCommands[] = {
    {.name = "test",
     .help = "synthetic SSN strip test (900-00-1234); assert no full SSN outbound",
     .run = cmd_test,
     .needs = command::kProject,
     .failures = {.failed = command::kAnyKind, .prefix = "FAIL: strip_for_llm raised: "}},
    {.name = "text",
     .help = "strip SSNs from text (default LLM path)",
     .declare = declare_text,
     .run = cmd_text,
     .needs = command::kProject,
     .failures = {.failed = command::kAnyKind}},
};

constexpr command::Group kGroup{"strip_cmd", kCommands};
constexpr command::Command kFamily{.name = "strip", .help = "secret-strip / LLM proxy", .group = &kGroup};

}  // namespace

// kFamily is a constexpr object with static storage, so callers may keep the returned reference.
const command::Command& strip_family() { return kFamily; }

}  // namespace mirn::strip
