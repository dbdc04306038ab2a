/*
 * Registers the `import` command, which brings a GEDCOM file into the project's tree under the
 * caller's standing and prints the resulting tree path.
 */
#include "common/io.h"
#include "truth/cli_commands.h"

namespace mirn::truth {
namespace {

int cmd_import(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    // The standing comes from --channel, --prebind-token or MIRN_PREBIND_TOKEN, and is built by
    // standing_from.
    const Path tree = import_gedcom(inv.str("project"), inv.str("ged"), inv.vault_root(), standing_from(inv));
    io::out_line(tree.string());
    return 0;
  });
}

}  // namespace

void register_import_command(args::Parser& family) {
  args::Parser& command = family.command("import", "import GEDCOM \u2192 gedcom/truth.ged");
  add_project_option(command);
  command.positional("ged", "path to source .ged file");
  add_standing_options(command);
  command.handler(cmd_import);
}

}  // namespace mirn::truth
