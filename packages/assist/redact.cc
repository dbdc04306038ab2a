/*
 * Screens text for identity numbers and filesystem paths before it is spoken or archived.
 * redact_numbers replaces SSN_PATTERN and CODICE_FISCALE_PATTERN matches with a marker. allow_tts
 * compares that output with the sanitized input to decide whether speech may go ahead. bury
 * applies the same number redaction, then path redaction, to build an archive and a
 * whitespace-collapsed skeleton, while artifact_clean and planner_view report leakage without
 * changing any text.
 */
#include "assist/predicates.h"
#include "common/regex.h"
#include "common/text.h"
#include "strip/patterns.h"

namespace mirn::assist {
namespace {

constexpr std::string_view kRedacted = "<redacted>";

std::string redact_numbers(std::string_view text) {
  const auto replace = [](const Regex::Match&) { return std::string(kRedacted); };
  const std::string subject = text::sanitize(text);
  const std::string no_ssn = strip::SSN_PATTERN().sub(subject, replace);
  return strip::CODICE_FISCALE_PATTERN().sub(no_ssn, replace);
}

// A path is a whole run of non-white-space characters, at the start of the
// text or after white space.
const Regex& path_pattern() {
  // The lookbehind admits a match only at the start or after white space, so a prefix glued to a
  // preceding letter stays. The first branch needs at least one character after its prefix, so a
  // bare /Users/ stays, while a drive letter or a double backslash matches with any tail, even
  // none.
  static const Regex re(R"((?<!\S)(?:(?:/Users/|/opt/|MirnVault/)\S+|[A-Za-z]:\\\S*|\\\\\S*))");
  return re;
}

}  // namespace

Json TtsVerdict::to_json() const { return Json{{"ok", ok}, {"reason", reason}, {"redacted", redacted}}; }

TtsVerdict allow_tts(std::string_view payload, bool masked) {
  const std::string text = text::sanitize(payload);
  std::string redacted = redact_numbers(text);
  // Identity numbers are checked before the mask flag, so a payload holding one reports ssn_or_cf
  // even when masked is false; every branch returns the redacted text.
  if (redacted != text) return {false, "ssn_or_cf in payload", std::move(redacted)};
  if (!masked) return {false, "masked=false", std::move(redacted)};
  return {true, "masked clean payload", std::move(redacted)};
}

Json PlannerView::to_json() const {
  return Json{{"planner_sees_secret", planner_sees_secret}, {"grant_acted", grant_acted}, {"secret_name", secret_name}};
}

PlannerView planner_view(const std::string& secret_name, bool grant_acted) { return {false, grant_acted, secret_name}; }

Json ArtifactCheck::to_json() const {
  Json list = Json::array();
  for (const std::string& seed : leaked) list.push_back(seed);
  return Json{{"ok", ok}, {"leaked", list}};
}

ArtifactCheck artifact_clean(std::string_view text, const std::vector<std::string>& seeds) {
  ArtifactCheck out;
  for (const std::string& seed : seeds) {
    // Empty seeds are skipped because finding an empty string matches any text; a seed listed
    // twice is reported twice.
    if (!seed.empty() && text.find(seed) != std::string_view::npos) out.leaked.push_back(seed);
  }
  out.ok = out.leaked.empty();
  return out;
}

Json Burial::to_json() const {
  Json out{{"ok", ok}, {"skeleton", skeleton}, {"archive", archive}, {"kind", kind}};
  if (!ok) out["reason"] = reason;
  return out;
}

Burial bury(std::string_view body, bool settled, const std::optional<std::string>& kind) {
  const Json kind_value = kind ? Json(*kind) : Json(nullptr);
  // A refused burial keeps kind but leaves skeleton and archive empty, so nothing of the body is
  // carried.
  if (!settled) return {false, "", "", kind_value, "not settled; refuse bury"};
  // Numbers are replaced before paths. The archive keeps the body's own white space, and only the
  // skeleton collapses it before the cut at SKELETON_MAX.
  std::string archive = path_pattern().sub(redact_numbers(body), "<redacted-path>");
  std::string skeleton = text::prefix(text::collapse_ws(archive), SKELETON_MAX);
  return {true, std::move(skeleton), std::move(archive), kind_value, ""};
}

}  // namespace mirn::assist
