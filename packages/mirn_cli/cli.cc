/*
 * Builds the program's single root parser and runs one command line through it. build_parser sets
 * the version flag from app_identity, declares the vault root option, and then registers each
 * command family with the shared runtime. main hands this builder to run_program, whose result is
 * the exit status.
 */
#include "mirn_cli/cli.h"

#include "ai/cli.h"
#include "archive/cli.h"
#include "citizenship/cli.h"
#include "concierge/cli.h"
#include "extract/cli.h"
#include "find/cli.h"
#include "htr/cli.h"
#include "intake/cli.h"
#include "job/cli.h"
#include "kg/cli.h"
#include "mail/cli.h"
#include "pipeline/cli.h"
#include "playbook/cli.h"
#include "portal_ancestry/cli.h"
#include "share/cli.h"
#include "strip/cli.h"
#include "support/cli.h"
#include "tint/cli.h"
#include "truth/cli.h"
#include "vault/cli.h"
#include "wire/cli.h"

namespace mirn::cli {

std::unique_ptr<args::Parser> build_parser(const command::Runtime& runtime) {
  auto root = std::make_unique<args::Parser>("mirn", "mirn genealogy kit CLI (composition root + modules)");
  const AppIdentity id = app_identity(runtime.env);
  root->version({"-V", "--version"}, "mirn " + id.version + " (build " + std::to_string(id.build) + ")",
                "show program's version number and exit");
  command::declare_vault_root(*root);
  // The name of the chosen family is stored under the "family" destination.
  root->commands_dest("family");

  // Families in their fixed order; this is also the order of the help listing.
  const command::Command* const families[] = {
      &truth::project_family(),
      &vault::vault_family(),
      &intake::intake_family(),
      &strip::strip_family(),
      &htr::htr_family(),
      &concierge::concierge_family(),
      &playbook::playbook_family(),
      &find::find_family(),
      &share::share_family(),
      &portal::portal_family(),
      &wire::wire_family(),
      &tint::tint_family(),
      &ai::ai_family(),
      &job::job_family(),
      &mail::mail_family(),
      &ai::assist_family(),
      &citizenship::citizenship_family(),
      &kg::kg_family(),
      &pipeline::pipeline_family(),
      &support::support_family(),
      &archive::archive_family(),
      &extract::extract_family(),
      &vault::audit_family(),
      &truth::truth_family(),
  };
  // Every family is registered with the same runtime, which its commands are bound to.
  for (const command::Command* family : families) command::add(*root, *family, runtime);
  return root;
}

int main(const std::vector<std::string>& argv, const command::Runtime& runtime) {
  // The builder function is passed rather than a built parser, so run_program decides when to
  // build it.
  return command::run_program(build_parser, argv, runtime);
}

}  // namespace mirn::cli
