/*
 * run_client_job writes the find plan, plans tasks for the chosen portals, caps and writes them,
 * runs the portal adapters, then counts evidence packets and pending proposals. Each step writes
 * to the project as it goes, and nothing is rolled back when a later step throws.
 * export_deliverable normalizes the kind name and calls one of three builders: the share site, the
 * AI context pack, or the concierge bundle.
 */
#include "job/job.h"

#include <algorithm>

#include "ai/pack.h"
#include "common/errors.h"
#include "common/text.h"
#include "concierge/bundle.h"
#include "find/plan.h"
#include "playbook/tasks.h"
#include "portal_ancestry/ancestry.h"
#include "portal_antenati/antenati.h"
#include "portal_fs/fs.h"
#include "share/site.h"
#include "truth/packets.h"
#include "truth/proposals.h"

namespace mirn::job {
namespace {

const std::vector<std::string>& default_portals() {
  static const std::vector<std::string> portals = {"fs", "antenati", "ancestry"};
  return portals;
}

// The adapter's result object behind the portal's name.
Json tagged(std::string_view portal, const Json& result) {
  // "portal" is inserted before the adapter's keys so that it leads the object. A result key of
  // the same name would replace it.
  Json out{{"portal", portal}};
  for (const auto& [key, value] : result.items()) out[key] = value;
  return out;
}

// fs and ancestry run once, antenati once per task; htr tasks run nothing.
Json run_portals(const Project& project, const std::vector<playbook::Task>& tasks, const JobOptions& options) {
  Json results = Json::array();
  bool fs_done = false;
  bool ancestry_done = false;
  for (const playbook::Task& task : tasks) {
    // The fs run reads the first fs task's file from TASKS_DIR, and later fs tasks are skipped.
    // With two people the tasks give results fs, antenati, ancestry, antenati.
    if (task.portal == "fs" && !fs_done) {
      const std::filesystem::path file = project.path(playbook::TASKS_DIR) / (task.task_id + ".json");
      results.push_back(tagged("fs", portal::run_task(project, file, "cassette")));
      fs_done = true;
    } else if (task.portal == "antenati") {
      // Every antenati task runs with the same mode and image_url. In live mode without an address
      // it throws, which ends the whole job after any earlier portal packets.
      results.push_back(tagged("antenati", portal::run_antenati(project, portal::AntenatiRun{
                                                                             .mode = options.antenati_mode,
                                                                             .task_id = task.task_id,
                                                                             .image_url = options.image_url,
                                                                         })));
    } else if (task.portal == "ancestry" && !ancestry_done) {
      // Tasks for any other portal, such as htr, match no branch and produce no result.
      results.push_back(tagged("ancestry", portal::run_ancestry_cassette(project, portal::AncestryRun{.task = task})));
      ancestry_done = true;
    }
  }
  return results;
}

}  // namespace

Json JobResult::to_json() const {
  Json next = Json::array();
  for (const std::string_view line : NEXT_STEPS) next.push_back(line);
  // auto_approve is always false, because the job never approves anything.
  return Json{{"project_id", project_id},
              {"auto_approve", false},
              {"find_plan", find_plan},
              {"find_md", find_md},
              {"subjects", subjects},
              {"tasks_planned", tasks_planned},
              {"portal_results", portal_results},
              {"evidence_packets", evidence_packets},
              {"pending_proposals", pending_proposals},
              {"next", std::move(next)}};
}

JobResult run_client_job(const Project& project, const JobOptions& options) {
  project.require_exists();
  const find::WrittenPlan plan = find::write_find_plan(project);
  // An empty list is treated like an absent one.
  const std::vector<std::string>& portals =
      options.portals && !options.portals->empty() ? *options.portals : default_portals();
  std::vector<playbook::Task> tasks = playbook::plan_tasks(project, portals);
  // The first max_tasks tasks are kept in planner order. For example, 6 tasks with max_tasks 2
  // keep the fs and antenati tasks; 0 or less keeps all 6.
  if (options.max_tasks > 0 && tasks.size() > static_cast<std::size_t>(options.max_tasks)) {
    tasks.resize(static_cast<std::size_t>(options.max_tasks));
  }
  // Task files must exist before the portals run, because the fs adapter reads its task from disk.
  playbook::write_task_files(project, tasks);

  JobResult result;
  result.project_id = project.id();
  result.find_plan = plan.json_path.string();
  result.find_md = plan.markdown_path.string();
  result.subjects = plan.plan.subjects.size();
  result.tasks_planned = tasks.size();
  result.portal_results = run_portals(project, tasks, options);
  // Counted after the portal runs, so these totals include packets and proposals from earlier runs
  // as well as this one.
  result.evidence_packets = truth::list_evidence_packets(project).size();
  result.pending_proposals = truth::review_proposals(project, "pending").size();
  return result;
}

Json export_deliverable(const Project& project, std::string_view kind, std::string_view passphrase) {
  project.require_exists();
  // " SHARE " becomes "share". Any other spelling falls through to the error below.
  const std::string chosen = text::lower(text::strip(kind));
  if (chosen == "share") {
    const share::BuiltSite site = share::build_share(project, "family");
    return Json{{"kind", "share"}, {"dist", site.dist.string()}, {"mode", "family"}};
  }
  if (chosen == "ai") return Json{{"kind", "ai"}, {"path", ai::write_context_pack(project).string()}};
  if (chosen == "concierge") {
    // An empty passphrase is refused before any packing starts.
    if (passphrase.empty()) throw InvalidValueError("concierge export requires --passphrase");
    return Json{{"kind", "concierge"}, {"result", concierge::pack_project(project, passphrase).to_json()}};
  }
  // The message quotes the normalized kind, e.g. 'pdf' for " Pdf ".
  throw InvalidValueError("unknown export kind '" + chosen + "'; expected share|ai|concierge");
}

}  // namespace mirn::job
