// The `truth` family: the tree's import and the human gate (packets,
// proposals, approval, rejection and the exhibit audit).
#include "common/io.h"
#include "truth/cli.h"
#include "truth/exhibit_audit.h"
#include "truth/merge.h"
#include "truth/new_person.h"
#include "truth/packets.h"
#include "truth/proposals.h"
#include "truth/truth_store.h"

namespace mirn::truth {
namespace {

using command::Context;
using command::ExitStatus;
using enum ErrorKind;

// Help text for commands whose output is JSON anyway. Accepting --json keeps callers that always
// pass it from being refused.
constexpr const char* kJsonParityHelp = "emit JSON (default; accepted for IPC parity)";

// Every JSON-printing command ends here: the value is pretty-printed as one newline-ended line and
// the command reports success.
ExitStatus print_json(const Json& value) {
  io::out_line(json::pretty(value));
  return ExitStatus::kOk;
}

// Lets handlers return a proposal result directly by printing its to_json form.
ExitStatus print_json(const Proposal& proposal) { return print_json(proposal.to_json()); }

// Prints the path that import_gedcom returns. It passes the context's standing, which kTreeWrite
// below demands for this command.
ExitStatus cmd_import(const Context& ctx) {
  io::out_line(import_gedcom(ctx.project(), ctx.args().str("ged"), ctx.standing()).string());
  return ExitStatus::kOk;
}

void declare_import(args::Parser& command) { command.positional("ged", "path to source .ged file"); }

ExitStatus cmd_accept(const Context& ctx) {
  const std::filesystem::path packet(ctx.args().str("packet"));
  io::out_line(accept_evidence_packet(ctx.project(), packet).string());
  return ExitStatus::kOk;
}

void declare_accept(args::Parser& command) { command.positional("packet", "path to evidence-packet.json"); }

// Prints the new pending proposal built from the evidence packet with this id.
ExitStatus cmd_propose(const Context& ctx) {
  return print_json(propose_from_packet(ctx.project(), ctx.args().str("packet_id")));
}

void declare_packet_id(args::Parser& command) { command.positional("packet_id", "evidence packet_id"); }

ExitStatus cmd_propose_candidate(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  std::string fact = args.str("fact");
  // An explicitly empty --fact still falls back to NOTE, which the option's default alone would
  // not cover.
  if (fact.empty()) fact = "NOTE";
  return print_json(propose_from_candidate(ctx.project(), args.str("sha"), args.str("candidate_id"), fact));
}

void declare_propose_candidate(args::Parser& command) {
  command.option("--sha", "source sha256 for candidates.json").required();
  command.option("--candidate-id", "candidate_id").required();
  command.option("--fact", "claim.fact tag (default: NOTE)").default_value("NOTE");
}

ExitStatus cmd_propose_person(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  // Hyphenated options are read back under underscore names, so --birth-year becomes birth_year.
  // Options that were not given stay empty. The duplicate checks and identifier allocation all
  // happen inside propose_new_person, so a duplicate throws before anything is printed.
  const NewPerson person{.name = args.str("name"),
                         .birth_year = args.opt_int("birth_year"),
                         .birth_date = args.opt_str("birth_date"),
                         .place = args.opt_str("place"),
                         .notes = args.opt_str("notes"),
                         .force = args.flag("force")};
  return print_json(propose_new_person(ctx.project(), person));
}

void declare_propose_person(args::Parser& command) {
  command.option("--name", "full name (e.g. Marco Rossi)").required();
  command.option("--place", "birth place / comune");
  // integer() makes a non-numeric year fail during parsing. The tests expect exit status 2 for it,
  // with no file touched.
  command.option("--birth-year", "birth year").integer();
  command.option("--birth-date", "ISO birth date if known");
  command.option("--notes", "optional notes (parents, etc.)");
  command.flag("--force", "create anyway when soft identity matches (different person / cousin)");
  // The hidden flag is accepted but unused. The output is the same JSON either way.
  command.flag("--json").hidden();
}

ExitStatus cmd_audit_exhibits(const Context& ctx) {
  const Json report = audit_exhibits(ctx.project());
  // The audit report must carry integer gaps, packet_count and covered fields, or the get calls
  // throw.
  const long long gaps = report["gaps"].get<long long>();
  io::out_line("audit-exhibits project=" + ctx.project().id() +
               " packets=" + std::to_string(report["packet_count"].get<long long>()) +
               " covered=" + std::to_string(report["covered"].get<long long>()) + " gaps=" + std::to_string(gaps));
  // With --json the full report follows the summary line. The status print_json returns is
  // dropped.
  if (ctx.args().flag("json")) print_json(report);
  // Any gap gives a failure status, even though the summary and report were already printed.
  return gaps > 0 ? ExitStatus::kFailure : ExitStatus::kOk;
}

void declare_audit_exhibits(args::Parser& command) { command.flag("--json", "print full report JSON"); }

// The listing goes out one proposal at a time; held back until the last
// one is read, so that a file that fails the listing leaves nothing printed.
ExitStatus cmd_review(const Context& ctx) {
  // Without --all only pending proposals are listed. nullopt means no status filter.
  const std::optional<std::string> filter =
      ctx.args().flag("all") ? std::nullopt : std::optional<std::string>("pending");
  io::HeldOutput held;
  json::PrettyWriter out([&](std::string_view piece) { held.write(piece); });
  out.begin(false);
  for_each_proposal(ctx.project(), filter, [&](const Proposal& proposal) { out.value(proposal.to_json()); });
  out.end();
  out.finish();
  // The closing newline matches the line ending of print_json.
  held.write("\n");
  // Reached only when every proposal was read. An exception from for_each_proposal skips the
  // release.
  held.release();
  return ExitStatus::kOk;
}

void declare_review(args::Parser& command) {
  command.flag("--all", "list all proposals (not only pending)");
  command.flag("--json").hidden();
}

// approved_by defaults to "human". The standing is passed because this command writes truth.ged.
ExitStatus cmd_approve(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  return print_json(approve_proposal(ctx.project(), args.str("proposal_id"), args.str("approved_by"), ctx.standing()));
}

void declare_approve(args::Parser& command) {
  command.positional("proposal_id");
  command.option("--approved-by", "approver identity (default: human)").default_value("human");
}

ExitStatus cmd_reject(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  // Rejection takes no standing; its entry below gets kWrite, not kTreeWrite.
  return print_json(reject_proposal(ctx.project(), args.str("proposal_id"), args.str("rejected_by")));
}

void declare_reject(args::Parser& command) {
  command.positional("proposal_id");
  command.option("--rejected-by", "rejector identity (default: human)").default_value("human");
}

// Collects every packet into one array, in the order list_evidence_packets returns them, before
// printing.
ExitStatus cmd_packets(const Context& ctx) {
  Json packets = Json::array();
  for (const EvidencePacket& packet : list_evidence_packets(ctx.project())) packets.push_back(packet.to_json());
  return print_json(packets);
}

void declare_json_parity(args::Parser& command) { command.flag("--json", kJsonParityHelp); }

ExitStatus cmd_packet(const Context& ctx) {
  const std::string packet_id = ctx.args().str("packet_id");
  Json packet = load_evidence_packet(ctx.project(), packet_id).to_json();
  // path is not part of the stored packet. It is added from the project and id so callers can find
  // the file.
  packet["path"] = evidence_path(ctx.project(), packet_id).string();
  return print_json(packet);
}

void declare_packet(args::Parser& command) {
  declare_packet_id(command);
  declare_json_parity(command);
}

// Every command of the family handles the same failures alike.
constexpr command::Failures kFailures = {.failed = {kNotFound, kInvalidValue, kPermission, kIo}};
// Read-only commands need only a project.
constexpr command::Needs kProject = command::kProject;
constexpr command::Needs kWrite = command::kProject | command::kWrites;
// Only import and approve get kTreeWrite, which adds a standing to the write needs.
constexpr command::Needs kTreeWrite = kWrite | command::kStanding;

// Each entry gives the name, help, option declarer, handler, needs and failure handling. All of
// them share kFailures.
constexpr command::Command kTruthCommands[] = {
    {"import", "import GEDCOM \u2192 gedcom/truth.ged", declare_import, cmd_import, kTreeWrite, kFailures},
    {"accept", "accept evidence packet into inbox/evidence/", declare_accept, cmd_accept, kWrite, kFailures},
    {"propose", "create pending proposal from packet", declare_packet_id, cmd_propose, kWrite, kFailures},
    {"propose-candidate", "K212: create proposal from docpipe match candidate (via evidence packet)",
     declare_propose_candidate, cmd_propose_candidate, kWrite, kFailures},
    {"propose-person", "K232: pending proposal to add a new person (HUMAN_GATE; never truth.ged)",
     declare_propose_person, cmd_propose_person, kWrite, kFailures},
    {"audit-exhibits", "K212: claim-vs-exhibit coverage audit (never writes truth.ged)", declare_audit_exhibits,
     cmd_audit_exhibits, kProject, kFailures},
    {"review", "list pending proposals", declare_review, cmd_review, kProject, kFailures},
    {"approve", "approve proposal \u2192 write truth.ged", declare_approve, cmd_approve, kTreeWrite, kFailures},
    {"reject", "reject proposal (no GEDCOM change)", declare_reject, cmd_reject, kWrite, kFailures},
    {"packets", "list accepted evidence packets as JSON", declare_json_parity, cmd_packets, kProject, kFailures},
    {"packet", "load one evidence packet as JSON", declare_packet, cmd_packet, kProject, kFailures},
};

// The group gathers every entry of kTruthCommands under one name.
constexpr command::Group kTruthGroup{"truth_cmd", kTruthCommands};
constexpr command::Command kTruthFamily{
    .name = "truth", .help = "GEDCOM truth layer (human-gated merges)", .group = &kTruthGroup};

}  // namespace

// Returns a reference to a constexpr object with static storage, valid for the whole run.
const command::Command& truth_family() { return kTruthFamily; }

}  // namespace mirn::truth
