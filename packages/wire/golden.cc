/*
 * Runs the demonstration end to end on the fixture family. Every check that needs no write comes
 * first; then the project is created, locked and marked as a demo, and each stage works on what
 * the earlier ones left in the project: intake, the sealed synthetic secret, strip, one cassette
 * run per portal, optional approvals, the family site and the audit check. The full synthetic
 * number is checked absent from strip's output and the site's tree, and the report, filled as the
 * stages run, is stored last.
 */
#include "wire/golden.h"

#include <algorithm>
#include <cstdlib>

#include "audit/chain.h"
#include "common/clock.h"
#include "common/errors.h"
#include "concierge/files.h"
#include "htr/submit.h"
#include "intake/store.h"
#include "playbook/tasks.h"
#include "portal_ancestry/ancestry.h"
#include "portal_antenati/antenati.h"
#include "portal_fs/fs.h"
#include "share/site.h"
#include "strip/stripper.h"
#include "truth/merge.h"
#include "truth/packets.h"
#include "truth/proposals.h"
#include "truth/truth_store.h"
#include "vault/layout.h"
#include "vault/secrets.h"
#include "wire/fixtures.h"

namespace mirn::wire {
namespace {

using Path = std::filesystem::path;

constexpr std::string_view kImageName = "act_birth_marco.png";
constexpr std::string_view kTranscriptName = "act_birth_marco.txt";
constexpr std::string_view kTreeName = "family.ged";

std::string refuse_reset(const std::string& id) {
  return "project already exists: " + id + "; not a demo project, refusing reset";
}

// Clears the project folder for a new run. Only a folder the demo made (it
// holds the marker) or an empty one is deleted, and never through a link.
void clear_for_reset(const Vault& vault, const Project& project) {
  fs::Env& env = vault.env();
  const Path as_named = vault.root() / project.id();
  const fs::FileStat top = env.stat(as_named, false);
  // A plain file or anything else that is not a folder is refused; the tests show that a link to a
  // demo project is refused here too, and its target is left untouched.
  if (top.type != fs::FileType::kDirectory) throw InvalidValueError(refuse_reset(project.id()));
  const bool empty = env.list_dir(as_named).empty();
  const fs::FileStat marker = env.stat(as_named / MARKER_REL, false);
  // The marker must be a regular file, but its content is never read, so a half-written marker
  // such as {} still allows reset.
  if (!empty && marker.type != fs::FileType::kRegular) throw InvalidValueError(refuse_reset(project.id()));
  // A writer still at work on the old demo finishes before it goes.
  const ProjectLock hold = project.lock();
  env.remove_tree(as_named);
}

void write_marker(const Project& project) {
  fs::Env& env = project.env();
  env.create_dirs(project.path("ops"));
  json::write_file(env, project.path(MARKER_REL),
                   Json{{"project_id", project.id()}, {"created", clock::utc_iso(project.clock().now())}});
}

// Only regular entries are taken, with no descent into subfolders, and the list is sorted so
// intake sees the same order on every run.
std::vector<Path> fixture_files(fs::Env& env, const Path& dir) {
  std::vector<Path> files;
  for (const std::string& name : env.list_dir(dir)) {
    if (env.stat(dir / name, false).type == fs::FileType::kRegular) files.push_back(dir / name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Recognition prepares its image beside the input, so the act image and its
// transcript are read from a private copy: the fixtures stay untouched.
void submit_act_image(const Project& project, const Path& fixtures, const playbook::Task& task) {
  fs::Env& env = project.env();
  const concierge::Scratch scratch("mirn-wire-");
  const Path image = scratch.path() / kImageName;
  // The copy is written 0600 into the scratch folder, and submit_image works on it.
  env.write_atomic(image, env.read_file(fixtures / kImageName), 0600);
  // The transcript is optional; when present it is copied under its own name beside the image
  // copy.
  if (const auto transcript = env.read_file_if_exists(fixtures / kTranscriptName, fs::kRecordFileBytes)) {
    env.write_atomic(scratch.path() / kTranscriptName, *transcript, 0600);
  }
  htr::submit_image(project, image, htr::SubmitOptions{.person_refs = task.person_refs});
}

// The first task of each portal, in plan order; returns the number of runs.
std::size_t run_first_of_each_portal(const Project& project, const Path& fixtures,
                                     const std::vector<playbook::Task>& tasks) {
  // Holds the portals already run, and its size is the count returned: with tasks fs, fs,
  // antenati, ancestry, htr the second fs is skipped and 4 is returned.
  std::vector<std::string> done;
  for (const playbook::Task& task : tasks) {
    if (std::find(done.begin(), done.end(), task.portal) != done.end()) continue;
    if (task.portal == "fs") {
      portal::run_task(project, task, "cassette");
    } else if (task.portal == "antenati") {
      portal::run_antenati(project, portal::AntenatiRun{.mode = "cassette", .task_id = task.task_id});
    } else if (task.portal == "ancestry") {
      portal::run_ancestry_cassette(project, portal::AncestryRun{.task = task});
    } else if (task.portal == "htr") {
      submit_act_image(project, fixtures, task);
    } else {
      // A portal outside these four is skipped and not counted.
      continue;
    }
    done.push_back(task.portal);
  }
  return done.size();
}

}  // namespace

// Comes from the MIRN_DEMO_PASSPHRASE build definition; the tests expect six lower-case words
// joined by single hyphens.
std::string_view default_passphrase() { return MIRN_DEMO_PASSPHRASE; }

Json GoldenPathReport::to_json(bool with_path) const {
  Json out{{"project_id", project_id},
           {"vault_root", vault_root},
           {"intake_items", intake_items},
           {"secret_id", secret_id},
           {"strip_outbound_sample", strip_outbound_sample},
           {"cassette_packets", cassette_packets},
           {"approved_proposals", approved_proposals},
           {"pending_proposals", pending_proposals},
           {"share_dist", share_dist},
           {"audit_ok", audit_ok},
           {"audit_events", audit_events}};
  if (with_path) out["report_path"] = report_path;
  return out;
}

GoldenPathReport run_golden_path(const Vault& vault, const GoldenPathOptions& options) {
  // Steps 1 to 6 check everything and write nothing.
  validate_project_id(options.project_id);
  // Only the variable's presence is checked; an empty value passes and the default root is used,
  // as the tests show with HOME/MirnVault.
  if (!options.vault_root_given && std::getenv(std::string(ENV_VAULT_ROOT).c_str()) == nullptr) {
    throw InvalidValueError("vault_root or MIRN_VAULT_ROOT required");
  }
  // vault.project refuses an id whose path leaves the vault root, such as a link to a folder
  // outside it, before anything is written.
  const Project project = vault.project(options.project_id);
  if (options.approve_limit < 0) throw InvalidValueError("approve_limit must be non-negative");
  if (options.approve_limit > 0 && !options.auto_approve) {
    throw InvalidValueError("approve_limit > 0 requires explicit auto_approve=True");
  }
  fs::Env& env = vault.env();
  const Path fixtures = find_fixtures(env);
  if (!env.is_directory(fixtures)) throw NotFoundError("missing fixtures: " + fixtures.string());
  // Anything at the project's name, a link included, counts as existing; without reset the run
  // stops here with nothing changed.
  if (env.stat(vault.root() / project.id(), false).type != fs::FileType::kNone) {
    if (!options.reset) {
      throw AlreadyExistsError("project already exists: " + project.id() + "; pass reset=True to replace it");
    }
    clear_for_reset(vault, project);
  }

  // The marker is written right after creation and under the project lock, so a failure at any
  // later step leaves a folder that reset accepts.
  truth::create_project(vault, project.id());
  const ProjectLock hold = project.lock();
  write_marker(project);

  GoldenPathReport report;
  report.project_id = project.id();
  report.vault_root = vault.root().string();
  // Every regular fixture file is taken in, the tree and the act image included; the tests count
  // 4.
  report.intake_items = intake::add_files(project, fixture_files(env, fixtures)).size();
  truth::import_gedcom(project, (fixtures / kTreeName).string());
  const std::string passphrase = options.passphrase.empty() ? std::string(default_passphrase()) : options.passphrase;
  report.secret_id = vault::add_secret(project, "@I1@", "ssn", std::string(SYNTHETIC_SSN), passphrase);
  report.strip_outbound_sample = strip::strip_for_llm(SAMPLE_SENTENCE, project);
  // Strip must have replaced the full number; the tests expect a token that carries the secret id
  // and the last four digits.
  if (report.strip_outbound_sample.find(SYNTHETIC_SSN) != std::string::npos) {
    throw RuntimeError("strip failed: full SSN still outbound");
  }

  std::vector<playbook::Task> tasks =
      playbook::plan_tasks(project, std::vector<std::string>{"fs", "antenati", "ancestry", "htr"});
  // The cap is applied before the task files are written, so only the kept tasks reach disk and
  // the portal runs.
  if (tasks.size() > MAX_TASKS) tasks.resize(MAX_TASKS);
  playbook::write_task_files(project, tasks);
  report.cassette_packets = run_first_of_each_portal(project, fixtures, tasks);

  const std::vector<truth::EvidencePacket> packets = truth::list_evidence_packets(project);
  // The cast keeps the value because a negative limit was refused above; approvals then go to the
  // first min(limit, packet count) packets in listed order, so a limit of 9 with 4 packets
  // approves 4.
  const auto limit = static_cast<std::size_t>(options.approve_limit);
  for (std::size_t i = 0; i < packets.size() && i < limit; ++i) {
    const truth::Proposal proposal = truth::propose_from_packet(project, packets[i].packet_id);
    const std::string id = proposal.member("proposal_id").get<std::string>();
    truth::approve_proposal(project, id, std::string(APPROVER));
    report.approved_proposals.push_back(id);
  }
  report.pending_proposals = truth::review_proposals(project, "pending").size();

  const share::BuiltSite site = share::build_share(project, "family");
  report.share_dist = site.dist.string();
  // When the site has no tree file this check is skipped; when it has one, the full number must
  // not appear in it.
  const auto scrubbed = env.read_file_if_exists(site.dist / share::SITE_GEDCOM);
  if (scrubbed && scrubbed->find(SYNTHETIC_SSN) != std::string::npos) {
    throw RuntimeError("share dist still contains full synthetic SSN");
  }

  const audit::VerifyResult verified = audit::verify_log(env, project.path(vault::AUDIT_LOG_NAME));
  if (!verified.ok) {
    throw RuntimeError("audit verification failed: " +
                       (verified.error && !verified.error->empty() ? *verified.error : std::string("unknown error")));
  }
  report.audit_ok = true;
  report.audit_events = verified.events;

  const Path report_file = project.path(REPORT_REL);
  env.create_dirs(report_file.parent_path());
  // The stored file leaves out report_path, which is set on the returned report only afterwards,
  // for printing.
  json::write_file(env, report_file, report.to_json(false));
  report.report_path = report_file.string();
  return report;
}

}  // namespace mirn::wire
