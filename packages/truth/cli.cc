#include "truth/cli.h"

#include "truth/cli_commands.h"
#include "truth/cli_gate.h"
#include "vault/layout.h"

namespace mirn::truth {
namespace {

// Every new project starts with the empty tree, written on the operator channel.
void seed_new_project(const std::string& project_id, const vault::Path& project) {
  seed_empty_truth_gedcom(project_id, project.parent_path().string());
}

}  // namespace

void register_truth_parser(args::Parser& root) {
  static const bool seeder_added = (vault::add_project_seeder(seed_new_project), true);
  (void)seeder_added;

  args::Parser& family = root.command("truth", "GEDCOM truth layer (human-gated merges)");
  family.commands_dest("truth_cmd");
  register_import_command(family);
  register_gate_commands(family);
}

}  // namespace mirn::truth
