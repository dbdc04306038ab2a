// The `share` family: building the family site.
#include "common/io.h"
#include "share/cli.h"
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

constexpr command::Command kCommands[] = {
    {.name = "build",
     .help = "export truth.ged → share/dist/ with privacy asserts",
     .declare = declare_build,
     .run = cmd_build,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = {kNotFound, kInvalidValue, kRuntime, kIo}}},
};

constexpr command::Group kGroup{"share_cmd", kCommands};
constexpr command::Command kFamily{
    .name = "share", .help = "redacted family share site build + Cloudflare deploy", .group = &kGroup};

}  // namespace

const command::Command& share_family() { return kFamily; }

}  // namespace mirn::share
