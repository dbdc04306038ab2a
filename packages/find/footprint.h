// The user-name footprint: an optional, human-gated lookup of where a user
// name is registered on public sites, by the external program sherlock. By
// default it only plans the call; the report is playbook/footprint.json and
// is never merged into the tree.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/project.h"

namespace mirn::find {

inline constexpr const char* FOOTPRINT_JSON = "playbook/footprint.json";
inline constexpr double SHERLOCK_TIMEOUT_SECONDS = 60.0;

struct FootprintReport {
  std::string project_id;
  std::string username;
  bool ok = true;
  bool skipped = true;
  std::string reason;    // dry_run, needs_i_approve, sherlock_not_on_path, sherlock_timeout, ran
  std::string sherlock;  // planned, not_on_path, timeout, ok, failed
  std::vector<std::string> argv;
  std::optional<int> exit_code;  // after a completed run
  std::optional<std::string> stdout_excerpt;

  Json to_json() const;
};

// InvalidValueError for a blank, SSN-shaped or malformed user name (before
// anything is written), NotFoundError for a missing project. Only with
// approval and without a dry run is sherlock started; a failing, missing or
// hanging program is recorded, never raised.
FootprintReport footprint_report(const Project& project, const std::string& username, bool approved = false,
                                 bool dry_run = true, double timeout_seconds = SHERLOCK_TIMEOUT_SECONDS);

}  // namespace mirn::find
