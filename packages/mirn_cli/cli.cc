#include "mirn_cli/cli.h"

#include <csignal>

#include "audit/chain.h"
#include "citizenship/cli.h"
#include "common/errors.h"
#include "common/io.h"
#include "concierge/cli.h"
#include "find/cli.h"
#include "intake/cli.h"
#include "strip/cli.h"
#include "support/cli.h"
#include "truth/cli.h"
#include "vault/cli.h"
#include "vault/layout.h"

namespace mirn::cli {
namespace {

int cmd_audit_verify(const args::Invocation& inv) {
  const std::string id = inv.str("project");
  vault::Path project;
  try {
    project = vault::ensure_project(id, inv.vault_root());
  } catch (const NotFoundError& e) {
    io::err_line(e.what());
    return 1;
  }
  const audit::VerifyResult result = audit::verify_log(project / vault::AUDIT_LOG_NAME);
  if (result.ok) {
    io::out_line("ok: " + std::to_string(result.events) + " events");
    return 0;
  }
  io::err_line(result.error && !result.error->empty() ? *result.error : "verify failed");
  return 1;
}

void register_audit_commands(args::Parser& root) {
  args::Parser& family = root.command("audit", "audit log operations");
  family.commands_dest("audit_cmd");
  args::Parser& verify = family.command("verify", "verify hash-chained audit log");
  verify.option("--project", "project id").required();
  verify.handler(cmd_audit_verify);
}

// Streams are written as UTF-8 bytes already; unencodable text cannot occur
// because every writer replaces invalid sequences. A closed reader must not
// end the engine with a signal.
void configure_stdio() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace

std::unique_ptr<args::Parser> build_parser() {
  auto root = std::make_unique<args::Parser>("mirn", "mirn genealogy kit CLI (composition root + modules)");
  const AppIdentity id = app_identity();
  root->version({"-V", "--version"}, "mirn " + id.version + " (build " + std::to_string(id.build) + ")",
                "show program's version number and exit");
  root->option("--vault-root", "override vault root (else MIRN_VAULT_ROOT or ~/MirnVault)").metavar("ROOT");
  root->commands_dest("family");

  // Families in their fixed order; this is also the order of the help listing.
  vault::register_vault_commands(*root);
  intake::register_intake_parser(*root);
  strip::register_strip_parser(*root);
  concierge::register_concierge_parser(*root);
  find::register_find_parser(*root);
  citizenship::register_citizenship_parser(*root);
  support::register_support_parser(*root);
  register_audit_commands(*root);
  truth::register_truth_parser(*root);
  return root;
}

int main(const std::vector<std::string>& argv) {
  configure_stdio();
  int status = 1;
  try {
    const auto parser = build_parser();
    args::ParseResult parsed = args::parse(*parser, argv);
    if (!parsed.ok) {
      io::out(parsed.out);
      io::err(parsed.err);
      status = parsed.exit_code;
    } else if (!parsed.invocation.handler) {
      io::err(parser->format_usage());
      io::err_line("mirn: error: the following arguments are required: family");
      status = 2;
    } else {
      status = parsed.invocation.handler(parsed.invocation);
    }
  } catch (const Error& e) {
    io::err_line(std::string(e.kind_name()) + ": " + e.what());
    status = 1;
  } catch (const std::exception& e) {
    io::err_line(std::string("error: ") + e.what());
    status = 1;
  } catch (...) {
    io::err_line("error: unexpected failure");
    status = 1;
  }
  if (!io::flush_all()) {
    io::err_line("mirn: error: cannot write standard output");
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace mirn::cli
