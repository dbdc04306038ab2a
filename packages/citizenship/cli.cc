/*
 * Registers the `citizenship` command family on a root argument parser, with two subcommands that
 * list pathways and authentication regimes. Each subcommand is bound to a handler in the unnamed
 * namespace, which reads only its own flag and returns exit status zero. Pathways prints either
 * pretty JSON or an aligned table on standard output. Auth-regimes always prints JSON on standard
 * output, and without --json it also writes a table and a closing line to standard error.
 */
#include "citizenship/cli.h"

#include <string>

#include "citizenship/pathways.h"
#include "citizenship/regimes.h"
#include "common/io.h"
#include "common/json.h"
#include "common/text.h"

namespace mirn::citizenship {
namespace {

// Two spaces placed between columns that are already padded.
constexpr std::string_view kColumnGap = "  ";

int cmd_pathways(const args::Invocation& inv) {
  if (inv.flag("json")) {
    io::out_line(json::pretty(list_pathways()));
    return 0;
  }
  for (const PathwaySpec& spec : PATHWAYS) {
    // Name and kind are padded to 24 and 14 characters so the titles line up. The kind's text is
    // looked up by its enum value, so PATHWAY_KINDS must follow the enum's order.
    io::out_line(text::ljust(spec.name, 24) + std::string(kColumnGap) +
                 text::ljust(PATHWAY_KINDS[static_cast<std::size_t>(spec.kind)], 14) + std::string(kColumnGap) +
                 std::string(spec.title));
  }
  return 0;
}

// The JSON goes to standard output in both modes, so that a reader of
// standard output never depends on the switch; the table is for people.
int cmd_auth_regimes(const args::Invocation& inv) {
  io::out_line(json::pretty(list_auth_regimes()));
  if (inv.flag("json")) return 0;
  for (const RegimeSpec& spec : AUTH_REGIME_META) {
    // An empty instrument document id shows NO_INSTRUMENT_MARK, so the third column is never
    // blank.
    const std::string_view instrument = spec.instrument_doc_id.empty() ? NO_INSTRUMENT_MARK : spec.instrument_doc_id;
    io::err_line(text::ljust(spec.name, 24) + std::string(kColumnGap) + text::ljust(spec.label, 44) +
                 std::string(kColumnGap) + std::string(instrument));
  }
  // Goes to standard error as well, after the last table row.
  io::err_line(AUTH_REGIMES_CLOSING);
  return 0;
}

}  // namespace

void register_citizenship_parser(args::Parser& root) {
  args::Parser& family =
      root.command("citizenship", "Citizenship document checklists (K183) — not legal advice; no auto-file");
  family.commands_dest("citizenship_cmd");

  args::Parser& pathways = family.command("pathways", "list pathway IDs");
  pathways.flag("--json");
  pathways.handler(cmd_pathways);

  args::Parser& regimes =
      family.command("auth-regimes", "list K224 authentication regimes (research labels — not legal advice)");
  // Only this subcommand's flag carries help text; pathways gets a bare --json.
  regimes.flag("--json", "JSON only on stdout (suppress the stderr table)");
  regimes.handler(cmd_auth_regimes);
}

}  // namespace mirn::citizenship
