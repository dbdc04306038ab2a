// Small deterministic rules that decide, without any language model, whether
// an assistant-side step may go ahead. Each is a pure function of its
// arguments: no file, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace mirn::assist {

// --- abstention: does the question ask for a fact the kernel cannot hold?
struct Abstention {
  bool representable = true;
  std::string reason;
  Json to_json() const;
};
// kernel: the available data (keys dates, pages, act_numbers); null for none.
Abstention abstain(std::string_view question, const Json& kernel = nullptr);

// --- deck mask: may a payload be read aloud?
struct TtsVerdict {
  bool ok = false;
  std::string reason;
  std::string redacted;
  Json to_json() const;
};
TtsVerdict allow_tts(std::string_view payload, bool masked);

// --- earliest wrong: the failed commitment with the lowest step.
struct Commitment {
  long long step = 0;
  std::string claim;
  std::string evidence;
  bool ok = false;
  Json to_json() const;
};
// commitments: a list of objects {step, claim, evidence, ok}.
std::optional<Commitment> earliest_wrong(const Json& commitments);

// --- geometry
double haversine_km(double lat1, double lon1, double lat2, double lon2);
bool point_in_bbox(double lat, double lon, double south, double west, double north, double east);

// --- leakage
struct PlannerView {
  bool planner_sees_secret = false;
  bool grant_acted = false;
  std::string secret_name;
  Json to_json() const;
};
PlannerView planner_view(const std::string& secret_name, bool grant_acted);
struct ArtifactCheck {
  bool ok = true;
  std::vector<std::string> leaked;
  Json to_json() const;
};
ArtifactCheck artifact_clean(std::string_view text, const std::vector<std::string>& seeds);

// --- burial: an archive of a settled body with identity numbers and paths redacted.
struct Burial {
  bool ok = false;
  std::string skeleton;
  std::string archive;
  Json kind;           // as given, null when none
  std::string reason;  // only when refused
  Json to_json() const;
};
inline constexpr std::size_t SKELETON_MAX = 240;
Burial bury(std::string_view body, bool settled, const std::optional<std::string>& kind = std::nullopt);

// --- note set: provenance on every fragment, no unexplained web consensus.
struct Verdict {
  bool ok = false;
  std::string reason;
  Json to_json() const;
};
Verdict validate_fragment_set(const Json& fragments);

// --- persist or pivot
struct Admission {
  bool ok = false;
  std::string action;
  std::string reason;
  Json to_json() const;
};
struct Decision {
  std::string action;
  std::string reason;
  Json to_json() const;
};
namespace persist_pivot {
Admission admit(std::string_view procedure, bool reviewed, std::string_view evidence);
// measurements: an object with empty_archive, contradiction, verify_fail.
Decision decide(std::string_view strategy, const Json& measurements);
}  // namespace persist_pivot

// --- repair plan: failures abstracted into a plan, raw dumps left out.
struct RepairPlan {
  std::vector<std::string> subgoals;
  std::vector<std::string> last_actions;
  Json failed = Json::array();
  Json to_json() const;  // goal, subgoals, last_actions, failed, raw_dump_omitted
};
inline constexpr std::string_view REPAIR_GOAL = "resume failed extract stages without restarting from zero";
// failures: a list of objects {stage, sha256, error}.
RepairPlan abstract_repair(const Json& failures);

// --- roles
std::string role_for(std::string_view tool);
struct Drift {
  bool overlap = false;
  bool missing_scope = false;
  std::string why;
  Json to_json() const;
};
Drift drift(const std::vector<std::string>& tools);

// --- salience: two streams of hits, the better one named.
struct Ranking {
  std::string stream;
  std::string why;
  Json hits = Json::array();
  Json to_json() const;
};
// facts: [{id, text}]; notes: [{id, text, salience}].
Ranking rank(std::string_view query, const Json& facts, const Json& notes);

// --- sample budget
struct Budget {
  int n = 1;
  std::string why;
  Json to_json() const;
};
// retries: read as a whole number (unreadable counts as 0).
Budget budget_for(std::string_view kind, const Json& retries);

// --- ternary gate: "accept", "reject" or "escalate".
std::string gate(std::string_view blast, bool verified);

// --- cloud recognition: only for a classified, stripped and confirmed file.
struct CloudOcrVerdict {
  bool ok = false;
  std::string reason;
  Json to_json() const;
};
CloudOcrVerdict allow_cloud_ocr(bool classifier_ok, bool stripped, bool confirmed);

// --- withhold: actions a person must take, and states that must not act.
struct Withhold {
  std::string decision;
  std::string reason;
  std::string detector;
  Json to_json() const;
};
Withhold withhold_decide(std::string_view action, const Json& state = nullptr);

// A value read as a whole number: numbers truncated, numeric texts read,
// anything else 0.
long long whole_number(const Json& value);
// The plain text of a value, "" for null.
std::string as_text(const Json& value);

}  // namespace mirn::assist
