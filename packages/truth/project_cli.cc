// The `project` family: a new project (its layout and empty tree) and the
// listing of a vault's projects.
#include "common/io.h"
#include "common/literal.h"
#include "truth/cli.h"
#include "truth/truth_store.h"
#include "vault/layout.h"

namespace mirn::truth {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

ExitStatus cmd_new(const Context& ctx) {
  const Project project = create_project(ctx.vault(), ctx.args().str("project_id"));
  io::out_line(project.dir().string());
  return ExitStatus::kOk;
}

void declare_new(args::Parser& command) { command.positional("project_id", "project identifier"); }

ExitStatus cmd_list(const Context& ctx) {
  const vault::ProjectListing listing = vault::list_projects(ctx.vault());
  if (ctx.args().flag("json")) {
    io::out_line(json::pretty(listing.projects));
  } else {
    for (const auto& meta : listing.projects) {
      // Foreign vault.json files are passed over.
      if (!meta.is_object() || !meta.contains("project_id")) continue;
      const auto created = meta.find("created");
      io::out_line(text_form(meta["project_id"]) + "\t" + (created == meta.end() ? "" : text_form(*created)));
    }
  }
  // A project that is there but cannot be read is named, never silently left out.
  for (const vault::UnreadableProject& p : listing.unreadable)
    io::err_line("project " + literal(p.id) + " not listed: " + p.reason);
  return listing.unreadable.empty() ? ExitStatus::kOk : ExitStatus::kFailure;
}

void declare_list(args::Parser& command) { command.flag("--json", "output as JSON array"); }

constexpr command::Command kProjectCommands[] = {
    // A folder that cannot be created is not handled: it ends the run as an uncaught failure.
    {.name = "new",
     .help = "create project vault layout",
     .declare = declare_new,
     .run = cmd_new,
     .failures = {.failed = {kAlreadyExists, kInvalidValue}}},
    {.name = "list", .help = "list projects in vault root", .declare = declare_list, .run = cmd_list},
};

constexpr command::Group kProjectGroup{"project_cmd", kProjectCommands};
constexpr command::Command kProjectFamily{.name = "project", .help = "project management", .group = &kProjectGroup};

}  // namespace

const command::Command& project_family() { return kProjectFamily; }

}  // namespace mirn::truth
