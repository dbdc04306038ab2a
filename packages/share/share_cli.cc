// The `share` family: building the family site. The stand-alone `share`
// program runs the same rows without the family word and with fewer help texts.
#include <array>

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

// Whose help texts a declaration gives: the family's, or the stand-alone
// program's, which leaves most options without one.
enum class ShareHelps { kFamily, kProgram };

// The stand-alone program gets an empty help text, while the family gets `text`.
template <ShareHelps H>
constexpr const char* family_help(const char* text) {
  return H == ShareHelps::kFamily ? text : "";
}

// Build notes go to standard error; the site directory, mode and privacy line go to standard
// output. "Privacy assert: OK" is printed only once build_share has returned.
ExitStatus cmd_build(const Context& ctx) {
  const BuiltSite site = build_share(ctx.project(), ctx.args().str("mode"));
  for (const std::string& note : site.notes) io::err_line(note);
  io::out_line(site.dist.string());
  io::out_line("Mode: " + site.mode);
  io::out_line("Privacy assert: OK");
  return ExitStatus::kOk;
}

template <ShareHelps H>
void declare_build(args::Parser& command) {
  command
      .option("--mode", H == ShareHelps::kFamily ? "export mode (default: family — full living dates behind Access)"
                                                 : "export mode (default: family)")
      .choices({"family", "public"})
      .default_value("family");
}

// `rebuild` is the inverse of --no-rebuild. --project is required by declare_deploy, so
// args.str("project") always has a value. With --json only the result dictionary is printed,
// before any of the text lines below.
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
  // This joins the command's words with single spaces and no leading space.
  for (const std::string& word : result.command) command += (command.empty() ? "" : " ") + word;
  io::out_line("command: " + command);
  io::out_line("pages_project: " + result.project_name);
  io::out_line("url: " + result.url);
  // A dry run ends here, before "deploy: OK" and before the gate reminder.
  if (result.dry_run) {
    io::out_line("dry_run: true (no upload)");
    return ExitStatus::kOk;
  }
  io::out_line("deploy: OK");
  // The result's built mode decides this note, not the --mode option. --allow-ungated turns the
  // Access reminder into a warning that the link is public.
  if (result.built_mode == "family") {
    io::out_line(
        options.allow_ungated
            ? "warning: --allow-ungated — this link is public until login is on"
            : "reminder: mode=family expects Cloudflare Access on this hostname (mirn share access-plan \u2026)");
  }
  return ExitStatus::kOk;
}

template <ShareHelps H>
void declare_deploy(args::Parser& command) {
  // --project is required, so the deploy always has a vault project. The options without a help
  // text read the same in both forms.
  command.option("--project", family_help<H>("vault project id")).required();
  command.option("--pages-project",
                 family_help<H>("Cloudflare Pages project name (else MIRN_PAGES_PROJECT or mirn-<id>)"));
  command.option("--mode").choices({"family", "public"}).default_value("family");
  command.flag("--no-rebuild", family_help<H>("deploy existing share/dist only (still re-asserts privacy)"));
  command.flag("--dry-run", family_help<H>("print wrangler command; no upload"));
  command.flag("--allow-ungated",
               family_help<H>("family live: allow publish without Access (link is public until login is on)"));
  command.flag("--json");
}

// A project named on a command whose --project is optional.
std::optional<Project> named_project(const Context& ctx) {
  // No --project gives nullopt. A named project must exist, or require_exists() fails.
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
    // A dry run never looks up the project, so nothing is written to it and no lock is taken.
    std::optional<Project> project = dry_run ? std::nullopt : named_project(ctx);
    std::optional<ProjectLock> hold;
    // The lock lives in `hold` until the function returns, so it covers apply_access_plan and the
    // printing of its result.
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

template <ShareHelps H>
void declare_access_plan(args::Parser& command) {
  command.option("--pages-project", family_help<H>("Pages project name")).required();
  command.option("--project", family_help<H>("vault project id — persist share/ACCESS-EMAILS.md on --apply"));
  command.option("--email", family_help<H>("allowlisted email (repeatable)")).action(args::Action::kAppend);
  command.option("--emails-file", family_help<H>("path to emails file (one per line, # comments ok)"));
  command.option("--app-name", family_help<H>("Access application display name"));
  command.flag("--apply", family_help<H>("upsert Access app via Cloudflare API (GET→PUT or POST)"));
  command.flag("--dry-run", family_help<H>("with --apply: show body only"));
}

ExitStatus cmd_access_status(const Context& ctx) {
  // The project is optional here; when given, it must exist, and it is passed on as a pointer,
  // null without --project.
  const std::optional<Project> project = named_project(ctx);
  io::out_line(json::pretty(access_status(ctx.args().str("pages_project"), {}, project ? &*project : nullptr)));
  return ExitStatus::kOk;
}

template <ShareHelps H>
void declare_access_status(args::Parser& command) {
  command.option("--pages-project", family_help<H>("Pages project name")).required();
  command.option("--project", family_help<H>("vault project id — include local_emails from ACCESS-EMAILS.md"));
  command.flag("--json", family_help<H>("emit JSON (default; accepted for IPC parity)"));
}

// The exit status follows the "ok" field of the preflight JSON, which is printed either way.
ExitStatus cmd_cf_check(const Context&) {
  const Json result = cloudflare_preflight();
  io::out_line(json::pretty(result));
  return result["ok"].get<bool>() ? ExitStatus::kOk : ExitStatus::kFailure;
}

template <ShareHelps H>
void declare_cf_check(args::Parser& command) {
  command.flag("--json", family_help<H>("emit JSON (default; accepted for IPC parity)"));
}

// The failure kinds shared by deploy and the access commands, with "error: " before their
// messages. build declares the same kinds without the prefix, and cf-check declares none.
constexpr command::Failures kPrefixed = {.failed = {kNotFound, kInvalidValue, kRuntime, kIo}, .prefix = "error: "};

// The rows of the family and of the stand-alone program: the same handlers,
// options and failures, their own help texts.
template <ShareHelps H>
constexpr std::array<command::Command, 5> share_rows() {
  // Only help texts depend on `kFamily`: names, handlers, needs and failures are the same in both
  // tables.
  constexpr bool kFamily = H == ShareHelps::kFamily;
  return {{
      {.name = "build",
       .help = kFamily ? "export truth.ged → share/dist/ with privacy asserts" : "export truth.ged → share/dist/",
       .declare = declare_build<H>,
       .run = cmd_build,
       .needs = command::kProject | command::kWrites,
       .failures = {.failed = {kNotFound, kInvalidValue, kRuntime, kIo}}},
      {.name = "deploy",
       .help = kFamily ? "privacy-assert + wrangler pages deploy (family-site pattern)" : "wrangler pages deploy",
       .declare = declare_deploy<H>,
       .run = cmd_deploy,
       .failures = kPrefixed},
      {.name = "access-plan",
       .help =
           kFamily ? "emit Cloudflare Access app JSON (MCP or API) for a Pages *.pages.dev host" : "Access JSON plan",
       .declare = declare_access_plan<H>,
       .run = cmd_access_plan,
       .failures = kPrefixed},
      {.name = "access-status",
       .help = kFamily ? "read Cloudflare Access gate status for a Pages hostname (JSON)" : "Access gate status JSON",
       .declare = declare_access_status<H>,
       .run = cmd_access_status,
       .failures = kPrefixed},
      {.name = "cf-check",
       .help = kFamily ? "Cloudflare connect preflight (token/account or wrangler whoami)"
                       : "Cloudflare connect preflight JSON",
       .declare = declare_cf_check<H>,
       .run = cmd_cf_check},
  }};
}

// Both tables are built at compile time from one template, so a change to a row reaches the family
// and the stand-alone program alike.
constexpr auto kShareFamilyRows = share_rows<ShareHelps::kFamily>();
constexpr auto kShareProgramRows = share_rows<ShareHelps::kProgram>();

// The group's dest "share_cmd" is reused by build_module_parser, so both programs store the chosen
// command under the same name.
constexpr command::Group kShareGroup{"share_cmd", kShareFamilyRows};
constexpr command::Command kShareFamily{
    .name = "share", .help = "redacted family share site build + Cloudflare deploy", .group = &kShareGroup};

}  // namespace

const command::Command& share_family() { return kShareFamily; }

// The stand-alone parser declares the vault root option itself, then adds the rows with the
// program's shorter help texts.
std::unique_ptr<args::Parser> build_module_parser(const command::Runtime& runtime) {
  auto root = std::make_unique<args::Parser>("share", "mirn share site CLI");
  command::declare_vault_root(*root);
  root->commands_dest(std::string(kShareGroup.dest));
  for (const command::Command& row : kShareProgramRows) command::add(*root, row, runtime);
  return root;
}

// Runs the stand-alone `share` program with the parser built above.
int main(const std::vector<std::string>& argv, const command::Runtime& runtime) {
  return command::run_program(build_module_parser, argv, runtime);
}

}  // namespace mirn::share
