/*
 * Command-line handlers for `project new` and `project list` under the `project` word. `new`
 * creates the project. An identifier that already exists or is invalid is reported on standard
 * error with status 1; otherwise the project seeders run and the project path is printed. `list`
 * prints the listing as pretty JSON, or one tab-separated line per project giving its id and
 * creation time.
 */
#include "vault/project_cli.h"

#include "common/errors.h"
#include "common/io.h"
#include "common/literal.h"
#include "vault/layout.h"

namespace mirn::vault {
namespace {

int cmd_new(const args::Invocation& inv) {
  const std::string id = inv.str("project_id");
  Path project;
  try {
    project = create_project(id, inv.vault_root());
  } catch (const AlreadyExistsError& e) {
    io::err_line(e.what());
    return 1;
  } catch (const InvalidValueError& e) {
    io::err_line(e.what());
    return 1;
  }
  // Seeders run only after creation succeeded, and receive the new project's path.
  run_project_seeders(id, project);
  io::out_line(project.string());
  return 0;
}

int cmd_list(const args::Invocation& inv) {
  const Json projects = list_projects(inv.vault_root());
  if (inv.flag("json")) {
    io::out_line(json::pretty(projects));
    return 0;
  }
  for (const auto& meta : projects) {
    // Foreign or damaged vault.json files are passed over, like unreadable ones.
    if (!meta.is_object() || !meta.contains("project_id")) continue;
    const auto created = meta.find("created");
    // A missing "created" leaves the second column empty, but the tab is still printed.
    io::out_line(text_form(meta["project_id"]) + "\t" + (created == meta.end() ? "" : text_form(*created)));
  }
  return 0;
}

}  // namespace

void register_project_commands(args::Parser& root) {
  args::Parser& family = root.command("project", "project management");
  family.commands_dest("project_cmd");

  args::Parser& create = family.command("new", "create project vault layout");
  create.positional("project_id", "project identifier");
  create.handler(cmd_new);

  args::Parser& list = family.command("list", "list projects in vault root");
  list.flag("--json", "output as JSON array");
  list.handler(cmd_list);
}

}  // namespace mirn::vault
