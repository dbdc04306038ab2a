// The `kg` family: provisional hints from a packet and multi-hop retrieval
// over the approved tree. Both only read the tree and write under inbox/kg/.
#include <algorithm>
#include <cstdint>

#include "common/io.h"
#include "common/json.h"
#include "kg/cli.h"
#include "kg/provisional.h"
#include "kg/retrieve.h"

namespace mirn::kg {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// Runs run_provisional with the required packet id and the optional report id, then prints one
// summary line built from the result's report_id, packet_id, path and merge fields. Errors are not
// caught here; the failures entry for this command in kCommands turns them into stderr text and
// status 1.
ExitStatus cmd_provisional(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  const Json result = run_provisional(ctx.project(), args.str("packet"), args.opt_str("report_id"));
  io::out_line("kg provisional report=" + result["report_id"].get<std::string>() +
               " packet=" + result["packet_id"].get<std::string>() + " \u2192 " + result["path"].get<std::string>() +
               " (merge=" + result["merge"].get<std::string>() + ")");
  // With --json the whole result follows the summary line, so readers of stdout take the JSON from
  // after the first newline.
  if (args.flag("json")) io::out_line(json::pretty(result));
  return ExitStatus::kOk;
}

// The report id defaults to kg_<packet_id>, so a packet "ep_1" writes inbox/kg/kg_ep_1.json.
void declare_provisional(args::Parser& command) {
  command.option("--packet", "evidence packet id (file name without .json under inbox/evidence/)").required();
  command.option("--report-id", "report id and file name (default kg_<packet_id>)");
  command.flag("--json", "also print the run result as JSON");
}

// 0 from the command line stands for the default.
int or_default(long long value, int fallback) {
  // Zero means the option was left at its default or given as 0. Any other value, negative ones
  // included, passes through clamped to the int range: 5000000000 becomes 2147483647 and -5 stays
  // -5.
  if (value == 0) return fallback;
  return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Builds a RetrieveRequest from the options and prints one summary line. Every query field is
// optional. hops and top both go through or_default, so an explicit 0 behaves like leaving the
// option out.
ExitStatus cmd_retrieve(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  RetrieveRequest request;
  request.query.person_xref = args.opt_str("person");
  request.query.surname = args.opt_str("surname");
  request.query.birth_year = args.opt_int("birth_year");
  request.query.place = args.opt_str("place");
  request.hops = or_default(args.integer("hops"), DEFAULT_HOPS);
  request.top = or_default(args.integer("top"), DEFAULT_TOP);
  // With --no-write the report carries no string path, so the arrow and path are left off the
  // summary line at the check below.
  request.write_report = !args.flag("no_write");
  const Json report = run_retrieve(ctx.project(), request);
  // truth prints as "True" or "False", and the tests match these exact words.
  std::string line = "kg retrieve anchors=" + std::to_string(report["anchor_count"].get<long long>()) +
                     " results=" + std::to_string(report["results"].size()) +
                     " truth=" + (report["truth_ged_present"].get<bool>() ? "True" : "False") +
                     " merge=" + report["merge"].get<std::string>();
  if (report["path"].is_string()) line += " \u2192 " + report["path"].get<std::string>();
  io::out_line(line);
  if (args.flag("json")) io::out_line(json::pretty(report));
  return ExitStatus::kOk;
}

void declare_retrieve(args::Parser& command) {
  command.option("--person", "individual xref, with its at-signs as in the tree");
  command.option("--surname", "surname filter for anchors");
  command.option("--birth-year", "birth year (within a window of 5)").integer();
  command.option("--place", "birth place or comune hint");
  // DEFAULT_HOPS is both the parser default and the or_default fallback, so an absent option and 0
  // give the same hop count.
  command.option("--hops", "kin expansion hops (1\u20133, default 2)").integer().default_value(DEFAULT_HOPS);
  command.option("--top", "maximum ranked results (default 20)").integer().default_value(DEFAULT_TOP);
  command.flag("--no-write", "do not write inbox/kg/retrieve_*.json");
  command.flag("--json", "also print the report as JSON");
}

// A missing project or packet is reported bare, everything else after "error: ".
std::string provisional_message(const Error& e) {
  // kNotFound errors such as "project not found: nope" are printed bare. Every other kind gets the
  // "error: " prefix, for example "error: invalid packet id: '..'".
  return (e.kind() == kNotFound ? "" : "error: ") + std::string(e.what());
}

// provisional needs a project and writes; retrieve only needs a project. Every error kind fails
// both commands: provisional formats its errors through provisional_message, and retrieve prefixes
// all of them with "error: ".
constexpr command::Command kCommands[] = {
    {.name = "provisional",
     .help = "from evidence packet \u2192 inbox/kg/ provisional report",
     .declare = declare_provisional,
     .run = cmd_provisional,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = command::kAnyKind, .message = provisional_message}},
    {.name = "retrieve",
     .help = "K228: anchor vital facts then expand kin/place neighbors (read-only)",
     .declare = declare_retrieve,
     .run = cmd_retrieve,
     .needs = command::kProject,
     .failures = {.failed = command::kAnyKind, .prefix = "error: "}},
};

constexpr command::Group kGroup{"kg_cmd", kCommands};
constexpr command::Command kFamily{
    .name = "kg", .help = "provisional KG hints + multi-hop retrieve (never writes truth.ged)", .group = &kGroup};

}  // namespace

// Returns a reference to a namespace-scope constexpr object, so it stays valid for the whole
// program.
const command::Command& kg_family() { return kFamily; }

}  // namespace mirn::kg
