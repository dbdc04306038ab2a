// The operator's loop for one client project: the find plan, the playbook's
// tasks, one run of each portal adapter, then a stop with the counts that
// wait for a human. A second call exports one deliverable once the human has
// approved. Nothing here proposes or approves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"

namespace mirn::job {

inline constexpr std::string_view PACKAGE = "job";
inline constexpr long long DEFAULT_MAX_TASKS = 12;
inline constexpr std::string_view NEXT_STEPS[] = {
    "Review evidence on Approve (mirn truth review / desktop Approve)",
    "Approve matches only: mirn truth approve <proposal_id> (human gate)",
    "Export: mirn job export --project \u2026 --kind share|ai|concierge",
};

struct JobOptions {
  // Absent or empty: fs, antenati, ancestry. Handed to the planner as given.
  std::optional<std::vector<std::string>> portals;
  std::string antenati_mode = "cassette";
  std::optional<std::string> image_url;
  long long max_tasks = DEFAULT_MAX_TASKS;  // 0 or less keeps every task
};

struct JobResult {
  std::string project_id;
  std::string find_plan;
  std::string find_md;
  std::size_t subjects = 0;
  std::size_t tasks_planned = 0;
  Json portal_results = Json::array();
  std::size_t evidence_packets = 0;
  std::size_t pending_proposals = 0;

  Json to_json() const;
};

// A failure part-way keeps what was written before it.
JobResult run_client_job(const Project& project, const JobOptions& options = {});

// The kind ("share", "ai" or "concierge", trimmed and in any case) built:
// {kind, dist, mode}, {kind, path} or {kind, result}. The passphrase is
// used for the concierge bundle only.
Json export_deliverable(const Project& project, std::string_view kind = "share", std::string_view passphrase = {});

}  // namespace mirn::job
