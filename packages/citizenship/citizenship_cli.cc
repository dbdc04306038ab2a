#include "citizenship/cli.h"

#include <string>

#include "citizenship/pathways.h"
#include "citizenship/regimes.h"
#include "common/io.h"
#include "common/json.h"
#include "common/text.h"

namespace mirn::citizenship {
namespace {

using command::Context;
using command::ExitStatus;

constexpr std::string_view kColumnGap = "  ";

ExitStatus cmd_pathways(const Context& ctx) {
  if (ctx.args().flag("json")) {
    io::out_line(json::pretty(list_pathways()));
    return ExitStatus::kOk;
  }
  for (const PathwaySpec& spec : PATHWAYS) {
    io::out_line(text::ljust(spec.name, 24) + std::string(kColumnGap) +
                 text::ljust(PATHWAY_KINDS[static_cast<std::size_t>(spec.kind)], 14) + std::string(kColumnGap) +
                 std::string(spec.title));
  }
  return ExitStatus::kOk;
}

void declare_pathways(args::Parser& command) { command.flag("--json"); }

// The JSON goes to standard output in both modes, so that a reader of
// standard output never depends on the switch; the table is for people.
ExitStatus cmd_auth_regimes(const Context& ctx) {
  io::out_line(json::pretty(list_auth_regimes()));
  if (ctx.args().flag("json")) return ExitStatus::kOk;
  for (const RegimeSpec& spec : AUTH_REGIME_META) {
    const std::string_view instrument = spec.instrument_doc_id.empty() ? NO_INSTRUMENT_MARK : spec.instrument_doc_id;
    io::err_line(text::ljust(spec.name, 24) + std::string(kColumnGap) + text::ljust(spec.label, 44) +
                 std::string(kColumnGap) + std::string(instrument));
  }
  io::err_line(AUTH_REGIMES_CLOSING);
  return ExitStatus::kOk;
}

void declare_auth_regimes(args::Parser& command) {
  command.flag("--json", "JSON only on stdout (suppress the stderr table)");
}

constexpr command::Command kCommands[] = {
    {.name = "pathways", .help = "list pathway IDs", .declare = declare_pathways, .run = cmd_pathways},
    {.name = "auth-regimes",
     .help = "list K224 authentication regimes (research labels — not legal advice)",
     .declare = declare_auth_regimes,
     .run = cmd_auth_regimes},
};

constexpr command::Group kGroup{"citizenship_cmd", kCommands};
constexpr command::Command kFamily{.name = "citizenship",
                                   .help = "Citizenship document checklists (K183) — not legal advice; no auto-file",
                                   .group = &kGroup};

}  // namespace

const command::Command& citizenship_family() { return kFamily; }

}  // namespace mirn::citizenship
