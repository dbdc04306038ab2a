// The `share` family: building the family site.
#include "common/io.h"
#include "share/access.h"
#include "share/cli.h"
#include "share/publish.h"
#include "share/site.h"

namespace mirn::share {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

ExitStatus cmd_build(const Context& ctx) {
  const BuiltSite site = build_share(ctx.project(), ctx.args().str("mode"));
  for (const std::string& note : site.notes) io::err_line(note);
  io::out_line(site.dist.string());
  io::out_line("Mode: " + site.mode);
  io::out_line("Privacy assert: OK");
  return ExitStatus::kOk;
}

void declare_build(args::Parser& command) {
  command.option("--mode", "export mode (default: family — full living dates behind Access)")
      .choices({"family", "public"})
      .default_value("family");
}

ExitStatus cmd_deploy(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const DeployOptions options{.pages_project = args.opt_str("pages_project"),
                              .mode = args.str("mode"),
                              .rebuild = !args.flag("no_rebuild"),
                              .dry_run = args.flag("dry_run"),
                              .allow_ungated = args.flag("allow_ungated")};
  const DeployResult result = deploy_share(ctx.vault().project(args.str("project")), options);
  if (args.flag("json")) {
    io::out_line(json::pretty(deploy_result_dict(result)));
    return ExitStatus::kOk;
  }
  std::string command;
  for (const std::string& word : result.command) command += (command.empty() ? "" : " ") + word;
  io::out_line("command: " + command);
  io::out_line("pages_project: " + result.project_name);
  io::out_line("url: " + result.url);
  if (result.dry_run) {
    io::out_line("dry_run: true (no upload)");
    return ExitStatus::kOk;
  }
  io::out_line("deploy: OK");
  if (result.built_mode == "family") {
    io::out_line(
        options.allow_ungated
            ? "warning: --allow-ungated — this link is public until login is on"
            : "reminder: mode=family expects Cloudflare Access on this hostname (mirn share access-plan \u2026)");
  }
  return ExitStatus::kOk;
}

void declare_deploy(args::Parser& command) {
  command.option("--project", "vault project id").required();
  command.option("--pages-project", "Cloudflare Pages project name (else MIRN_PAGES_PROJECT or mirn-<id>)");
  command.option("--mode").choices({"family", "public"}).default_value("family");
  command.flag("--no-rebuild", "deploy existing share/dist only (still re-asserts privacy)");
  command.flag("--dry-run", "print wrangler command; no upload");
  command.flag("--allow-ungated", "family live: allow publish without Access (link is public until login is on)");
  command.flag("--json");
}

// A project named on a command whose --project is optional.
std::optional<Project> named_project(const Context& ctx) {
  const std::optional<std::string> id = ctx.args().opt_str("project");
  if (!id) return std::nullopt;
  Project project = ctx.vault().project(*id);
  project.require_exists();
  return project;
}

ExitStatus cmd_access_plan(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  std::vector<std::string> emails = args.strings("email");
  if (const auto file = args.opt_str("emails_file")) {
    for (std::string& e : load_emails_file(ctx.env(), *file)) emails.push_back(std::move(e));
  }
  const AccessPlan plan = build_access_plan(args.str("pages_project"), emails, args.opt_str("app_name"));
  if (args.flag("apply")) {
    const bool dry_run = args.flag("dry_run");
    std::optional<Project> project = dry_run ? std::nullopt : named_project(ctx);
    std::optional<ProjectLock> hold;
    if (project) hold.emplace(project->lock());
    const Json result = apply_access_plan(plan, {}, dry_run, project ? &*project : nullptr);
    io::out_line(json::pretty(result));
    return ExitStatus::kOk;
  }
  Json out = Json::object();
  out["domain"] = plan.domain;
  out["url"] = "https://" + plan.domain;
  out["emails"] = plan.emails;
  out["app_body"] = plan.app_body;
  out["mcp_hint"] = plan.mcp_hint;
  io::out_line(json::pretty(out));
  return ExitStatus::kOk;
}

void declare_access_plan(args::Parser& command) {
  command.option("--pages-project", "Pages project name").required();
  command.option("--project", "vault project id — persist share/ACCESS-EMAILS.md on --apply");
  command.option("--email", "allowlisted email (repeatable)").action(args::Action::kAppend);
  command.option("--emails-file", "path to emails file (one per line, # comments ok)");
  command.option("--app-name", "Access application display name");
  command.flag("--apply", "upsert Access app via Cloudflare API (GET→PUT or POST)");
  command.flag("--dry-run", "with --apply: show body only");
}

ExitStatus cmd_access_status(const Context& ctx) {
  const std::optional<Project> project = named_project(ctx);
  io::out_line(json::pretty(access_status(ctx.args().str("pages_project"), {}, project ? &*project : nullptr)));
  return ExitStatus::kOk;
}

void declare_access_status(args::Parser& command) {
  command.option("--pages-project", "Pages project name").required();
  command.option("--project", "vault project id — include local_emails from ACCESS-EMAILS.md");
  command.flag("--json", "emit JSON (default; accepted for IPC parity)");
}

ExitStatus cmd_cf_check(const Context&) {
  const Json result = cloudflare_preflight();
  io::out_line(json::pretty(result));
  return result["ok"].get<bool>() ? ExitStatus::kOk : ExitStatus::kFailure;
}

void declare_cf_check(args::Parser& command) { command.flag("--json", "emit JSON (default; accepted for IPC parity)"); }

constexpr command::Failures kPrefixed = {.failed = {kNotFound, kInvalidValue, kRuntime, kIo}, .prefix = "error: "};

constexpr command::Command kCommands[] = {
    {.name = "build",
     .help = "export truth.ged → share/dist/ with privacy asserts",
     .declare = declare_build,
     .run = cmd_build,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = {kNotFound, kInvalidValue, kRuntime, kIo}}},
    {.name = "deploy",
     .help = "privacy-assert + wrangler pages deploy (family-site pattern)",
     .declare = declare_deploy,
     .run = cmd_deploy,
     .failures = kPrefixed},
    {.name = "access-plan",
     .help = "emit Cloudflare Access app JSON (MCP or API) for a Pages *.pages.dev host",
     .declare = declare_access_plan,
     .run = cmd_access_plan,
     .failures = kPrefixed},
    {.name = "access-status",
     .help = "read Cloudflare Access gate status for a Pages hostname (JSON)",
     .declare = declare_access_status,
     .run = cmd_access_status,
     .failures = kPrefixed},
    {.name = "cf-check",
     .help = "Cloudflare connect preflight (token/account or wrangler whoami)",
     .declare = declare_cf_check,
     .run = cmd_cf_check},
};

constexpr command::Group kGroup{"share_cmd", kCommands};
constexpr command::Command kFamily{
    .name = "share", .help = "redacted family share site build + Cloudflare deploy", .group = &kGroup};

}  // namespace

const command::Command& share_family() { return kFamily; }

}  // namespace mirn::share
