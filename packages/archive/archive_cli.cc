// The `archive` family: one research page kept as an offline proof.
#include "archive/capture.h"
#include "archive/cli.h"
#include "common/io.h"

namespace mirn::archive {
namespace {

using command::Context;
using command::ExitStatus;

// Calls capture_url with the parsed options and prints either the result's JSON or one line. The
// line has the form "archive mode=... path=... url=...", with "-" when there is no path and "
// reason=..." added only when a reason is set.
ExitStatus cmd_capture(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const ArchiveResult r = capture_url(ctx.project(), args.str("url"),
                                      {.mode = args.str("mode"), .archiver = args.opt_str("singlefile_bin")});
  if (args.flag("json")) {
    io::out_line(json::pretty(r.to_json()));
  } else {
    std::string line = "archive mode=" + r.mode + " path=" + r.path.value_or("-") + " url=" + r.url;
    if (r.skipped_reason) line += " reason=" + *r.skipped_reason;
    io::out_line(line);
  }
  // A skip and a forced mock both return kRefused, which the tests expect as exit status 2, so a
  // caller can tell that no live page was taken. Only mock and live captures return kOk.
  return r.mode == "skipped" || r.mode == "forced_mock" ? ExitStatus::kRefused : ExitStatus::kOk;
}

void declare_capture(args::Parser& command) {
  command.option("--url", "https research URL to archive").required();
  // Any mode other than "mock" goes to the live path in capture_url, so this choice list keeps the
  // CLI to those two.
  command.option("--mode", "mock (default) or live SingleFile CLI").choices({"mock", "live"}).default_value("mock");
  command.option("--singlefile-bin",
                 "path to SingleFile CLI (else MIRN_SINGLEFILE_BIN; PATH only if MIRN_SINGLEFILE_ALLOW_PATH=1)");
  command.flag("--json", "JSON result");
}

// Failures end through the root's wording.
constexpr command::Command kCommands[] = {
    {.name = "capture",
     .help = "write an HTML archive under {project}/archives/ (research hosts only)",
     .declare = declare_capture,
     .run = cmd_capture,
     .needs = command::kProject},
};

constexpr command::Group kGroup{"archive_cmd", kCommands};
// The family holds a single command, reached as "archive capture".
constexpr command::Command kFamily{
    .name = "archive", .help = "offline HTML proofs via SingleFile CLI isolate (never truth.ged)", .group = &kGroup};

}  // namespace

const command::Command& archive_family() { return kFamily; }

}  // namespace mirn::archive
