/*
 * Holds the remaining deterministic gates: great-circle distance and box tests, persist-or-pivot
 * admission, tool-to-role mapping with drift detection, sample budgets, the ternary gate, the
 * cloud OCR check and the withhold decision. Text inputs are trimmed before matching, and kind and
 * blast are also lowercased. JSON members are read through json::member, so absent or mistyped
 * members fall to a default rather than failing. Checks with several conditions run in a fixed
 * order and return on the first match, so that order decides which reason is reported.
 */
#include <algorithm>
#include <cmath>
#include <map>

#include "assist/predicates.h"
#include "common/text.h"

namespace mirn::assist {
namespace {

constexpr double kEarthRadiusKm = 6371.0;
constexpr double kPi = 3.14159265358979323846;

double radians(double degrees) { return degrees * kPi / 180.0; }

}  // namespace

double haversine_km(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = radians(lat1);
  const double p2 = radians(lat2);
  const double dp = radians(lat2 - lat1);
  const double dl = radians(lon2 - lon1);
  // a is the haversine term; for (0,0) to (0,180) the latitude part is 0 and the longitude part is
  // 1, so a is 1 and the result is 2·6371·π/2, about 20015 km.
  const double a = std::pow(std::sin(dp / 2), 2) + std::cos(p1) * std::cos(p2) * std::pow(std::sin(dl / 2), 2);
  // Clamping to 1 keeps asin in its domain when rounding pushes sqrt(a) slightly above 1 near
  // antipodal points.
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

// Bounds included; a box across the antimeridian is not handled.
bool point_in_bbox(double lat, double lon, double south, double west, double north, double east) {
  return south <= lat && lat <= north && west <= lon && lon <= east;
}

Json Admission::to_json() const { return Json{{"ok", ok}, {"action", action}, {"reason", reason}}; }
Json Decision::to_json() const { return Json{{"action", action}, {"reason", reason}}; }

namespace persist_pivot {

Admission admit(std::string_view procedure, bool reviewed, std::string_view evidence) {
  std::string name = text::strip(procedure);
  if (name.empty()) name = "unnamed";
  // Review is checked before evidence, so an unreviewed procedure is held with that reason
  // whatever its evidence.
  if (!reviewed) return {false, "hold", name + ": not reviewed"};
  // Evidence of only white space counts as empty.
  if (text::strip(evidence).empty()) return {false, "hold", name + ": empty evidence"};
  return {true, "admit", name + ": reviewed with evidence"};
}

Decision decide(std::string_view strategy, const Json& measurements) {
  std::string label = text::strip(strategy);
  if (label.empty()) label = "strategy";
  // The measurements are checked in this fixed order and the first truthy one is named: with
  // verify_fail true and contradiction 1, the reason cites contradiction.
  for (const char* measurement : {"empty_archive", "contradiction", "verify_fail"}) {
    if (json::truthy(json::member(measurements, measurement))) {
      return {"pivot", label + ": " + measurement + " falsifies persist"};
    }
  }
  return {"persist", label + ": measurements still support"};
}

}  // namespace persist_pivot

namespace {

// ROLE_FOR: the role of each known tool; nullptr for another.
const std::string* mapped_role(const std::string& tool) {
  // Only these four tools are mapped; any other name gets nullptr here and Specialist from both
  // callers.
  static const std::map<std::string, std::string, std::less<>> kRoleFor = {
      {"find.plan", "Analyst"},
      {"intake.read", "Analyst"},
      {"truth.propose", "Specialist"},
      {"share.deploy", "Architect"},
  };
  const auto it = kRoleFor.find(tool);
  return it == kRoleFor.end() ? nullptr : &it->second;
}

}  // namespace

std::string role_for(std::string_view tool) {
  // The tool is trimmed before lookup, so " find.plan " maps to Analyst.
  const std::string* role = mapped_role(text::strip(tool));
  return role ? *role : "Specialist";
}

Json Drift::to_json() const { return Json{{"overlap", overlap}, {"missing_scope", missing_scope}, {"why", why}}; }

Drift drift(const std::vector<std::string>& tools) {
  std::vector<std::pair<std::string, int>> roles;  // in order of first appearance
  std::vector<std::string> unmapped;
  for (const std::string& raw : tools) {
    const std::string tool = text::strip(raw);
    if (tool.empty()) continue;
    const std::string* mapped = mapped_role(tool);
    if (!mapped) unmapped.push_back(tool);
    // An unmapped tool still counts as Specialist, so it can overlap with truth.propose or with
    // another unmapped tool.
    const std::string role = mapped ? *mapped : "Specialist";
    // The linear search keeps roles in first-appearance order, which fixes the overlap list:
    // share.deploy, x, find.plan, intake.read, truth.propose give Architect 1, Specialist 2,
    // Analyst 2, hence overlap:Specialist,Analyst.
    const auto it = std::find_if(roles.begin(), roles.end(), [&](const auto& r) { return r.first == role; });
    if (it == roles.end()) {
      roles.emplace_back(role, 1);
    } else {
      ++it->second;
    }
  }
  std::vector<std::string> overlapping;
  for (const auto& [role, count] : roles) {
    // A role overlaps when two or more tools map to it, repeats of one tool included.
    if (count >= 2) overlapping.push_back(role);
  }
  Drift out{!overlapping.empty(), !unmapped.empty(), ""};
  std::vector<std::string> parts;
  if (out.overlap) parts.push_back("overlap:" + text::join(overlapping, ","));
  if (out.missing_scope) parts.push_back("unmapped:" + text::join(unmapped, ","));
  // Overlap is listed before unmapped, joined by "; "; an empty or all-blank list gives no drift.
  out.why = parts.empty() ? "no drift" : text::join(parts, "; ");
  return out;
}

Json Budget::to_json() const { return Json{{"n", n}, {"why", why}}; }

Budget budget_for(std::string_view kind, const Json& retries) {
  const std::string k = text::lower(text::strip(kind));
  // retries is checked before kind, so two or more retries raise N to 3 even for a lookup; 2.7
  // truncates to 2 and counts.
  const long long r = whole_number(retries);
  if (r >= 2) return {3, "retries=" + std::to_string(r) + " ≥ 2; raise sample N"};
  if (k == "brick_wall") return {3, "kind=brick_wall; raise sample N"};
  if (k == "lookup") return {1, "kind=lookup; easy paleography/lookup"};
  // Any other kind, including the empty one shown as default, gets N of 1.
  return {1, "kind=" + (k.empty() ? std::string("default") : k) + "; low N"};
}

std::string gate(std::string_view blast, bool verified) {
  const std::string level = text::lower(text::strip(blast));
  // Only these three spellings count as high after trimming and lowercasing; "higher" does not.
  const bool high = level == "high-blast" || level == "high" || level == "high_blast";
  // Verification wins over blast: a verified step is accepted even at high blast, and blast only
  // chooses between escalate and reject.
  if (verified) return "accept";
  return high ? "escalate" : "reject";
}

Json CloudOcrVerdict::to_json() const { return Json{{"ok", ok}, {"reason", reason}}; }

CloudOcrVerdict allow_cloud_ocr(bool classifier_ok, bool stripped, bool confirmed) {
  // The inputs are checked in order and only the first false one is named.
  if (!classifier_ok) return {false, "classifier_ok=false"};
  if (!stripped) return {false, "stripped=false"};
  if (!confirmed) return {false, "confirmed=false"};
  return {true, "classifier_ok+stripped+confirmed"};
}

Json Withhold::to_json() const { return Json{{"decision", decision}, {"reason", reason}, {"detector", detector}}; }

// The trusted state must already be free of raw vault or cassette content.
Withhold withhold_decide(std::string_view action, const Json& state) {
  const std::string name = text::strip(action);
  // These actions are withheld before state is read, so no state, null included, can allow them.
  if (name == "truth.approve" || name == "auto_approve" || name == "write_truth_ged") {
    return {"withhold", name + " requires human Approve; policy core withholds", "hard_action"};
  }
  const auto exactly_true = [&](const char* key) {
    const Json& v = json::member(state, key);
    // Only the boolean true counts; outbound_ssn set to 1 does not trigger the flag.
    return v.is_boolean() && v.get<bool>();
  };
  if (exactly_true("outbound_ssn") || exactly_true("ssn_like")) {
    return {"withhold", "outbound SSN-like material in trusted flags", "ssn_flag"};
  }
  const Json& needed = json::member(state, "needed");
  std::vector<std::string> open;
  // A needed value that is not an object is ignored, and the state then allows.
  if (needed.is_object()) {
    // Fields are checked in this fixed order, not the object's own order, and a field is open when
    // its text form is not blank: 0 reads "0" and is open, while null and white space are not.
    for (const char* key : {"people", "place", "date"}) {
      if (!text::strip(as_text(json::member(needed, key))).empty()) open.emplace_back(key);
    }
  }
  if (!open.empty()) return {"revise", "clarify " + text::join(open, ",") + " before act", "needed_fields"};
  return {"allow", "trusted state permits", "none"};
}

}  // namespace mirn::assist
