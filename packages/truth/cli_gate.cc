/*
 * Registers the human gate's commands of the `truth` family and runs each one. gate_command gives
 * every command the required --project option and its handler, and each handler wraps its body in
 * run_truth_command, so not-found, invalid-value, permission and file-system failures print their
 * message on standard error and exit 1. A handler reads the parsed invocation and calls the
 * packet, proposal, new-person or audit function with the project id and vault root. It then
 * prints either a path or pretty JSON on standard output. Every command exits 0 on success except
 * audit-exhibits, which exits 1 when any packet lacks an exhibit.
 */
#include "truth/cli_gate.h"

#include "common/io.h"
#include "truth/cli_commands.h"
#include "truth/exhibit_audit.h"
#include "truth/merge.h"
#include "truth/new_person.h"
#include "truth/packets.h"
#include "truth/proposals.h"

namespace mirn::truth {
namespace {

// Shared by `packets` and `packet`, whose handlers print JSON whether or not the flag is given.
constexpr const char* kJsonParityHelp = "emit JSON (default; accepted for IPC parity)";

void print_json(const Json& value) { io::out_line(json::pretty(value)); }

// Prints the path that accepting the packet returned as a plain line, not as JSON.
int cmd_accept(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    io::out_line(accept_evidence_packet(inv.str("project"), std::filesystem::path(inv.str("packet")), inv.vault_root())
                     .string());
    return 0;
  });
}

int cmd_propose(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    print_json(propose_from_packet(inv.str("project"), inv.str("packet_id"), inv.vault_root()));
    return 0;
  });
}

int cmd_propose_candidate(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    std::string fact = inv.str("fact");
    // The option already defaults to NOTE; this also turns an explicit empty `--fact ""` into
    // NOTE, so the proposal never gets an empty tag.
    if (fact.empty()) fact = "NOTE";
    print_json(
        propose_from_candidate(inv.str("project"), inv.str("sha"), inv.str("candidate_id"), inv.vault_root(), fact));
    return 0;
  });
}

int cmd_propose_person(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    // Only name is required by its option; birth_year, birth_date, place and notes stay empty when
    // not given, and force is set by --force.
    const NewPerson person{.name = inv.str("name"),
                           .birth_year = inv.opt_int("birth_year"),
                           .birth_date = inv.opt_str("birth_date"),
                           .place = inv.opt_str("place"),
                           .notes = inv.opt_str("notes"),
                           .force = inv.flag("force")};
    print_json(propose_new_person(inv.str("project"), person, inv.vault_root()));
    return 0;
  });
}

int cmd_audit_exhibits(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    const Json report = audit_exhibits(inv.str("project"), inv.vault_root());
    const long long gaps = report["gaps"].get<long long>();
    // The summary line is printed before anything else, with or without --json; the full report
    // follows it only when --json is set.
    io::out_line("audit-exhibits project=" + inv.str("project") +
                 " packets=" + std::to_string(report["packet_count"].get<long long>()) +
                 " covered=" + std::to_string(report["covered"].get<long long>()) + " gaps=" + std::to_string(gaps));
    if (inv.flag("json")) print_json(report);
    // Any uncovered packet makes the status 1. For example, 3 packets with 2 covered gives gaps=1
    // and status 1, even though the report was printed.
    return gaps > 0 ? 1 : 0;
  });
}

int cmd_review(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    // Without --all only proposals whose status is "pending" are listed; nullopt asks for every
    // status.
    const std::optional<std::string> filter = inv.flag("all") ? std::nullopt : std::optional<std::string>("pending");
    print_json(review_proposals(inv.str("project"), inv.vault_root(), filter));
    return 0;
  });
}

int cmd_approve(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    // Approving takes a standing from --channel and --prebind-token or the environment; reject
    // registers no standing options.
    print_json(approve_proposal(inv.str("project"), inv.str("proposal_id"), inv.vault_root(), inv.str("approved_by"),
                                standing_from(inv)));
    return 0;
  });
}

int cmd_reject(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    print_json(reject_proposal(inv.str("project"), inv.str("proposal_id"), inv.vault_root(), inv.str("rejected_by")));
    return 0;
  });
}

int cmd_packets(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    print_json(list_evidence_packets(inv.str("project"), inv.vault_root()));
    return 0;
  });
}

int cmd_packet(const args::Invocation& inv) {
  return run_truth_command([&inv] {
    const std::string& project = inv.str("project");
    Json packet = load_evidence_packet(project, inv.str("packet_id"), inv.vault_root());
    // Adds the packet file's location to the loaded JSON before printing it.
    packet["path"] = evidence_path(project, inv.str("packet_id"), inv.vault_root()).string();
    print_json(packet);
    return 0;
  });
}

// Returns the new subcommand so that callers can chain positionals, options and flags onto it.
args::Parser& gate_command(args::Parser& family, const char* name, const char* help, args::Handler handler) {
  args::Parser& command = family.command(name, help);
  add_project_option(command);
  command.handler(std::move(handler));
  return command;
}

}  // namespace

// Commands are added to the family in this order, so this order is also the order in which they
// are listed.
void register_gate_commands(args::Parser& family) {
  gate_command(family, "accept", "accept evidence packet into inbox/evidence/", cmd_accept)
      .positional("packet", "path to evidence-packet.json");

  gate_command(family, "propose", "create pending proposal from packet", cmd_propose)
      .positional("packet_id", "evidence packet_id");

  args::Parser& candidate =
      gate_command(family, "propose-candidate",
                   "K212: create proposal from docpipe match candidate (via evidence packet)", cmd_propose_candidate);
  candidate.option("--sha", "source sha256 for candidates.json").required();
  candidate.option("--candidate-id", "candidate_id").required();
  candidate.option("--fact", "claim.fact tag (default: NOTE)").default_value("NOTE");

  args::Parser& person =
      gate_command(family, "propose-person", "K232: pending proposal to add a new person (HUMAN_GATE; never truth.ged)",
                   cmd_propose_person);
  person.option("--name", "full name (e.g. Marco Rossi)").required();
  person.option("--place", "birth place / comune");
  person.option("--birth-year", "birth year").integer();
  person.option("--birth-date", "ISO birth date if known");
  person.option("--notes", "optional notes (parents, etc.)");
  person.flag("--force", "create anyway when soft identity matches (different person / cousin)");
  // Hidden and never read by the handler, which prints JSON either way; the same holds for
  // review's --json.
  person.flag("--json").hidden();

  gate_command(family, "audit-exhibits", "K212: claim-vs-exhibit coverage audit (never writes truth.ged)",
               cmd_audit_exhibits)
      .flag("--json", "print full report JSON");

  args::Parser& review = gate_command(family, "review", "list pending proposals", cmd_review);
  review.flag("--all", "list all proposals (not only pending)");
  review.flag("--json").hidden();

  args::Parser& approve = gate_command(family, "approve", "approve proposal \u2192 write truth.ged", cmd_approve);
  approve.positional("proposal_id");
  // The identity string is passed as given; "human" is used when the option is left out.
  approve.option("--approved-by", "approver identity (default: human)").default_value("human");
  add_standing_options(approve);

  args::Parser& reject = gate_command(family, "reject", "reject proposal (no GEDCOM change)", cmd_reject);
  reject.positional("proposal_id");
  reject.option("--rejected-by", "rejector identity (default: human)").default_value("human");

  gate_command(family, "packets", "list accepted evidence packets as JSON", cmd_packets)
      .flag("--json", kJsonParityHelp);

  args::Parser& packet = gate_command(family, "packet", "load one evidence packet as JSON", cmd_packet);
  packet.positional("packet_id", "evidence packet_id");
  packet.flag("--json", kJsonParityHelp);
}

}  // namespace mirn::truth
