// `portal antenati run`: one register image into the project, one packet.
#include "common/io.h"
#include "common/json.h"
#include "portal_antenati/antenati.h"
#include "portal_antenati/cli.h"
#include "portal_fs/budget.h"

namespace mirn::portal {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// Only mode, folder, task, URL and the two limits come from the command line; refs and query stay
// empty unless a task supplies them.
ExitStatus cmd_antenati_run(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  AntenatiRun run;
  run.mode = args.str("mode");
  run.output_dir = args.str("output_dir");
  run.task_id = args.opt_str("task");
  run.image_url = args.opt_str("image_url");
  run.max_requests = args.opt_int("max_requests");
  run.max_bytes = args.opt_int("max_bytes");
  const Json result = run_antenati(ctx.project(), run);
  // The summary is always one first line, and --json appends the pretty result after it. The tests
  // rely on this order when they parse the output.
  io::out_line("antenati " + result["mode"].get<std::string>() + ": packet=" + result["packet_id"].get<std::string>() +
               " blob=" + result["local_path"].get<std::string>() + " → " + result["packet_path"].get<std::string>());
  if (args.flag("json")) io::out_line(json::pretty(result));
  return ExitStatus::kOk;
}

void declare_antenati_run(args::Parser& command) {
  command.option("--mode", "cassette=synthetic; live=HTTPS image URL (or MIRN_ANTENATI_LIVE_STUB=1)")
      .default_value("cassette");
  command.option("--output-dir", "destination under project vault (default raw/)").default_value("raw");
  command.option("--task", "optional playbook task_id (loads playbook/tasks/{id}.json)");
  command.option("--image-url", "live mode: HTTPS IIIF/image URL to fetch into raw/");
  // Any integer is accepted here, zero included; run_live decides what zero means with and without
  // a task.
  command.option("--max-requests", "live mode budget override (default from task or 5)").integer();
  command.option("--max-bytes", "live mode max response bytes (default 15MiB)").integer();
  command.flag("--json", "also print machine-readable result JSON");
}

// Budget failures get their own prefix, e.g. "error: budget exceeded: max_requests exceeded
// (0/0)"; every other error is printed after "error: ".
std::string antenati_run_message(const Error& e) {
  if (dynamic_cast<const BudgetExceededError*>(&e) != nullptr)
    return std::string("error: budget exceeded: ") + e.what();
  return std::string("error: ") + e.what();
}

constexpr command::Command kAntenatiCommands[] = {
    {.name = "run",
     .help = "pull IIIF into vault raw/ + HUMAN_GATE evidence packet",
     .declare = declare_antenati_run,
     .run = cmd_antenati_run,
     // The run takes the project's writer lock itself: in live mode only
     // once the image is fetched.
     .needs = command::kProject,
     .failures = {.failed = {kNotFound, kInvalidValue, kIo, kMissingKey, kRuntime}, .message = antenati_run_message}},
};

constexpr command::Group kAntenatiGroup{"antenati_cmd", kAntenatiCommands};
constexpr command::Command kAntenati{
    .name = "antenati", .help = "Antenati IIIF → local disk only (no CDN/upload)", .group = &kAntenatiGroup};

}  // namespace

const command::Command& antenati_portal_command() { return kAntenati; }

// Builds the "portal" parser with the vault root option and the antenati group as its only
// command.
std::unique_ptr<args::Parser> register_portal_antenati_parser(const command::Runtime& runtime) {
  auto root = std::make_unique<args::Parser>("portal", "portal adapters (M6–M9)");
  command::declare_vault_root(*root);
  root->commands_dest("portal_cmd");
  command::add(*root, kAntenati, runtime);
  return root;
}

}  // namespace mirn::portal
