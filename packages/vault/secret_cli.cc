// The `vault secret` group: sealing, the audited reveal and the registry.
#include "common/io.h"
#include "vault/cli.h"
#include "vault/secret_input.h"
#include "vault/secrets.h"

namespace mirn::vault {

// Gives the table defined at the foot of this file external linkage, so it can be reached from
// outside this file.
extern const command::Group kSecretGroup;

namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// The passphrase and the value come first: they are read from standard
// input before anything else is looked at.
ExitStatus cmd_add(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const std::string passphrase = resolve_passphrase(args.opt_str("passphrase"));
  // Passphrase before value: when both come from standard input, the first line is the passphrase
  // and the second the value.
  const std::string value = resolve_secret_value(args.opt_str("value"));
  // add_secret's result, the new secret id, is the only output on success.
  io::out_line(add_secret(ctx.project(), args.str("person"), args.str("kind"), value, passphrase));
  return ExitStatus::kOk;
}

void declare_add(args::Parser& command) {
  command.option("--person", "person xref e.g. @I1@").required();
  command.option("--kind", "secret kind e.g. ssn").required();
  command.option("--value", "secret value (prefer MIRN_SECRET_VALUE_STDIN=1; avoid argv on desktop)");
  command.option("--passphrase", "or MIRN_PASSPHRASE / prompt");
}

ExitStatus cmd_reveal(const Context& ctx) {
  const std::string passphrase = resolve_passphrase(ctx.args().opt_str("passphrase"));
  // "cli" is the actor that the reveal records in the audit log.
  io::out_line(reveal_secret(ctx.project(), ctx.args().str("secret_id"), passphrase, "cli"));
  return ExitStatus::kOk;
}

void declare_reveal(args::Parser& command) {
  command.positional("secret_id", "secret id to reveal");
  command.option("--passphrase", "or MIRN_PASSPHRASE / prompt");
}

ExitStatus cmd_registry_list(const Context& ctx) {
  io::out_line(json::pretty(get_registry(ctx.project())));
  return ExitStatus::kOk;
}

// Listing needs only the project, not kWrites, and reads no passphrase.
constexpr command::Command kRegistryCommands[] = {
    {.name = "list",
     .help = "list last4-only registry entries",
     .run = cmd_registry_list,
     .needs = command::kProject,
     .failures = {.failed = {kNotFound, kInvalidValue}}},
};

constexpr command::Group kRegistryGroup{"registry_cmd", kRegistryCommands};

// Both add and reveal declare kWrites: add seals the value, and reveal appends its audit event.
constexpr command::Command kSecretCommands[] = {
    {.name = "add",
     .help = "add encrypted secret",
     .declare = declare_add,
     .run = cmd_add,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = {kNotFound, kInvalidValue, kCrypto, kInputRequired}}},
    {.name = "reveal",
     .help = "reveal secret (audited)",
     .declare = declare_reveal,
     .run = cmd_reveal,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = {kCrypto, kNotFound, kMissingKey, kInvalidValue, kInputRequired}}},
    {.name = "registry", .help = "non-secret registry metadata", .group = &kRegistryGroup},
};

}  // namespace

constexpr command::Group kSecretGroup{"secret_cmd", kSecretCommands};

}  // namespace mirn::vault
