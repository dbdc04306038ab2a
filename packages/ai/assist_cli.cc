// The `assist` family: a summary of a file, the find plan or the context
// pack by a local model. Mock, the default, sends nothing; live text passes
// the secret strip first. Nothing here writes the tree.
#include "ai/cli.h"
#include "ai/pack.h"
#include "assist/summarize.h"
#include "common/io.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/text.h"
#include "find/plan.h"
#include "strip/stripper.h"

namespace mirn::ai {
namespace {

using command::Context;
using command::ExitStatus;

constexpr std::uint64_t kMaxFileBytes = std::uint64_t{64} << 20;

// A regular file only, so that no FIFO or device can hold the run up.
std::string read_text_file(fs::Env& env, const std::string& path) {
  const fs::FileStat status = env.stat(path);
  if (status.type == fs::FileType::kNone && status.error == ENOENT) throw NotFoundError("file not found: " + path);
  if (status.type != fs::FileType::kRegular) throw InvalidValueError("not a regular file: " + path);
  if (status.size > kMaxFileBytes) throw InvalidValueError("file too large for assist: " + path);
  try {
    return text::sanitize(env.read_file(path, kMaxFileBytes));
  } catch (const IoError&) {
    if (env.stat(path).size > kMaxFileBytes) throw InvalidValueError("file too large for assist: " + path);
    throw;
  }
}

ExitStatus cmd_summarize(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const bool live = args.str("mode") == "live";
  const std::optional<std::string> project_id = args.opt_str("project");
  const std::optional<std::string> file = args.opt_str("file");
  std::optional<Project> project;
  if (project_id) project.emplace(ctx.vault().project(*project_id));
  std::string text;
  std::string source;
  if (file) {
    text = read_text_file(ctx.env(), *file);
    source = *file;
    if (live && project) {
      text = strip::strip_for_llm(text, project->require_exists());
    } else if (live) {
      // No project's registry is consulted for an ad-hoc file: the pattern rules alone.
      text = strip::strip_text(text, Json::array(), {.extra_pii = strip::extra_pii_enabled_from_env()});
    }
  } else if (project) {
    project->require_exists();
    if (args.flag("from_find")) {
      const ProjectLock lock = project->lock();
      const find::WrittenPlan written = find::write_find_plan(*project);
      source = written.markdown_path.string();
      text = text::sanitize(project->env().read_file(written.markdown_path, kMaxFileBytes));
    } else {
      text = build_context_pack(*project);
      source = "ai.pack";
    }
    if (live) text = strip::strip_for_llm(text, *project);
  } else {
    io::err_line("error: need --project and/or --file");
    return ExitStatus::kFailure;
  }
  const assist::Summary summary = assist::summarize_text(text, args.str("mode"), args.opt_str("model"),
                                                         args.opt_str("base"), args.flag("allow_remote_data"));
  Json result = summary.to_json();
  result["source"] = source;
  if (args.flag("json")) {
    io::out_line(json::pretty(result));
    return ExitStatus::kOk;
  }
  // The source names the user's own file: escaped, never cut.
  io::out_line(outside_text("assist summarize mode=" + summary.mode + " source=" + source, false, std::string::npos));
  io::out_line(outside_text(summary.summary, true));
  if (!summary.note.empty()) io::out_line("note: " + summary.note);
  return ExitStatus::kOk;
}

void declare_summarize(args::Parser& command) {
  // Optional here: a file alone needs no project.
  command.option("--project");
  command.option("--file", "raw markdown/text path");
  command.flag("--from-find", "use playbook/FIND.md (rebuilds find plan first)");
  command.option("--mode").choices({"mock", "live"}).default_value("mock");
  command.option("--model", "omlx model id (MIRN_OMLX_MODEL)");
  command.option("--base", "override MIRN_OMLX_BASE (loopback http(s) unless --allow-remote-data)");
  command.flag("--allow-remote-data", "allow sending data to a non-loopback omlx base (off by default)");
  command.flag("--json");
}

constexpr command::Command kAssistCommands[] = {
    {.name = "summarize",
     .help = "summarize ai pack or FIND.md (never writes truth.ged)",
     .declare = declare_summarize,
     .run = cmd_summarize,
     .failures = {.failed = command::kAnyKind, .prefix = "error: "}},
};

constexpr command::Group kAssistGroup{"assist_cmd", kAssistCommands};
constexpr command::Command kAssistFamily{
    .name = "assist", .help = "optional local LLM assist via omlx (mock default; not HTR)", .group = &kAssistGroup};

}  // namespace

const command::Command& assist_family() { return kAssistFamily; }

}  // namespace mirn::ai
