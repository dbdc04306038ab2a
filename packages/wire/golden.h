// The golden path: a synthetic end-to-end walk of the engine's main road on
// the fixture family, from intake to the family site and the audit check,
// each step done by the operation that owns it. It approves its own
// synthetic proposals only when asked to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"

namespace mirn::wire {

inline constexpr std::string_view PACKAGE = "wire";
inline constexpr std::string_view SYNTHETIC_SSN = "900-00-1234";
inline constexpr std::string_view DEFAULT_PROJECT = "rossi-demo";
inline constexpr std::string_view SAMPLE_SENTENCE = "Applicant SSN is 900-00-1234 for Marco Rossi.";
inline constexpr std::string_view REPORT_REL = "share/golden_path_report.json";
// Written right after the project is made: reset deletes only a folder that
// holds it (or an empty one), never a project the demo did not make.
inline constexpr std::string_view MARKER_REL = "ops/wire-demo.json";
inline constexpr std::string_view APPROVER = "wire-demo";
inline constexpr std::size_t MAX_TASKS = 8;

// The build's demonstration passphrase; it seals only the synthetic secret.
std::string_view default_passphrase();

struct GoldenPathOptions {
  std::string project_id = std::string(DEFAULT_PROJECT);
  // The vault was named explicitly (--vault-root); else MIRN_VAULT_ROOT
  // must at least be present in the environment.
  bool vault_root_given = false;
  std::string passphrase;  // empty: the default
  long long approve_limit = 2;
  bool auto_approve = false;
  bool reset = false;
};

struct GoldenPathReport {
  std::string project_id;
  std::string vault_root;
  std::size_t intake_items = 0;
  std::string secret_id;
  std::string strip_outbound_sample;
  std::size_t cassette_packets = 0;
  std::vector<std::string> approved_proposals;
  std::size_t pending_proposals = 0;
  std::string share_dist;
  bool audit_ok = false;
  std::size_t audit_events = 0;
  std::string report_path;  // printed, not stored

  // The file's members, in its order; with_path adds report_path last.
  Json to_json(bool with_path = true) const;
};

// Runs every step in order and stops at the first failure; what the steps
// before it wrote stays (the marker too, so a rerun with reset recovers).
GoldenPathReport run_golden_path(const Vault& vault, const GoldenPathOptions& options);

}  // namespace mirn::wire
