// The `audit` family: verifying a project's hash-chained log.
#include "audit/chain.h"
#include "common/io.h"
#include "vault/cli.h"
#include "vault/layout.h"

namespace mirn::vault {
namespace {

using command::Context;
using command::ExitStatus;

ExitStatus cmd_verify(const Context& ctx) {
  const Project& project = ctx.project();
  project.require_exists();
  const audit::VerifyResult result = audit::verify_log(project.env(), project.path(AUDIT_LOG_NAME));
  if (result.ok) {
    io::out_line("ok: " + std::to_string(result.events) + " events");
    return ExitStatus::kOk;
  }
  io::err_line(result.error && !result.error->empty() ? *result.error : "verify failed");
  return ExitStatus::kFailure;
}

constexpr command::Command kAuditCommands[] = {
    // An invalid identifier is not handled: it ends the run as an uncaught failure.
    {.name = "verify",
     .help = "verify hash-chained audit log",
     .run = cmd_verify,
     .needs = command::kProject,
     .failures = {.failed = {ErrorKind::kNotFound}}},
};

constexpr command::Group kAuditGroup{"audit_cmd", kAuditCommands};
constexpr command::Command kAuditFamily{.name = "audit", .help = "audit log operations", .group = &kAuditGroup};

}  // namespace

const command::Command& audit_family() { return kAuditFamily; }

}  // namespace mirn::vault
