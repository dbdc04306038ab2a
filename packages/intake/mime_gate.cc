/*
 * Decides by content whether a file may be taken in. sniff_path asks the classifier first and
 * returns a dangerous answer at once. Otherwise it checks the first bytes against a short table of
 * executable signatures, and then returns the classifier's harmless answer or lets the file pass.
 * assert_safe_for_ingest turns a result that is not ok, or a dangerous classifier answer, into
 * InvalidValueError. The environment switch is read anew on each call.
 */
#include "intake/mime_gate.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "common/errors.h"
#include "common/fs.h"
#include "common/paths.h"
#include "common/text.h"
#include "intake/classifier.h"

namespace mirn::intake {
namespace {

// Compared against the case-folded label, so "ZIP" counts as "zip".
constexpr std::array<std::string_view, 18> kDangerousLabels = {
    "xz",  "cab",  "dex",  "dmg",  "elf",  "iso",   "pyc",   "rar",         "tar",
    "zip", "7zip", "gzip", "java", "wasm", "macho", "pebin", "shellscript", "pythonbytecode"};
constexpr std::array<std::string_view, 2> kDangerousGroups = {"executable", "archive"};

struct Signature {
  std::string_view bytes;
  std::string_view label;
};

// Checked in order against the file's first bytes; the first prefix that matches gives the label.
constexpr Signature kSignatures[] = {
    {"MZ", "pebin"},
    {"\x7f"
     "ELF",
     "elf"},
    {"\xca\xfe\xba\xbe", "macho"},
    {"\xbe\xba\xfe\xca", "macho"},
    {"\xfe\xed\xfa\xce", "macho"},
    {"\xce\xfa\xed\xfe", "macho"},
    {"\xfe\xed\xfa\xcf", "macho"},
    {"\xcf\xfa\xed\xfe", "macho"},
};

template <std::size_t N>
bool folded_in(const std::array<std::string_view, N>& set, const std::string& value) {
  const std::string folded = text::casefold(value);
  return std::find(set.begin(), set.end(), folded) != set.end();
}

std::optional<std::string_view> executable_signature(fs::Env& env, const std::filesystem::path& path) {
  std::string head;
  try {
    // The 16 bytes cover the longest signature in the table, which has four.
    head = env.read_head(path, 16);
  } catch (const IoError&) {
    // An unreadable head counts as empty.
  }
  for (const Signature& s : kSignatures) {
    if (std::string_view(head).starts_with(s.bytes)) return s.label;
  }
  return std::nullopt;
}

// The classifier's answer in the gate's terms. Its generic answers
// ("application/octet-stream", "data") are no answer: libmagic gives them for
// short or odd executables, which the leading-byte check must still see.
std::optional<MimeGateResult> ask_classifier(const std::filesystem::path& path) {
  const std::optional<classifier::Prediction> prediction = classifier::identify(path);
  if (!prediction) return std::nullopt;
  classifier::Label label = prediction->output;
  // An empty label is treated as "unknown".
  if (label.label.empty()) label.label = "unknown";
  // For an unknown or generic-text answer the raw label is used, and its MIME type and group
  // replace the current ones only when they are not empty.
  if ((label.label == "unknown" || label.label == "generic_text") && prediction->raw) {
    label.label = prediction->raw->label;
    if (!prediction->raw->mime_type.empty()) label.mime_type = prediction->raw->mime_type;
    if (!prediction->raw->group.empty()) label.group = prediction->raw->group;
  }
  // An unknown answer is no answer, so the byte check decides.
  if (label.label == "unknown") return std::nullopt;
  // libmagic gives no confidence score.
  return MimeGateResult{path.string(), true, true, label.label, label.mime_type, label.group, std::nullopt, "ok"};
}

std::string refusal(const std::filesystem::path& path, const std::string& label, const std::string& detail) {
  // Only the file name is shown, not the full path.
  return text::sanitize("mime_gate: refused " + paths::file_name(path.string()) + " as " + label + " (" + detail +
                        ") \u2014 not safe for vault ingest");
}

const std::string& first_non_empty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

}  // namespace

bool is_dangerous(const MimeGateResult& r) {
  return folded_in(kDangerousLabels, r.label) || folded_in(kDangerousGroups, r.group);
}

Json MimeGateResult::to_json() const {
  return Json{{"path", path},
              {"available", available},
              {"ok", ok},
              {"label", label},
              {"mime_type", mime_type},
              {"group", group},
              {"score", score ? Json(*score) : Json(nullptr)},
              {"reason", reason}};
}

Json MimeGateStatus::to_json() const {
  return Json{{"mime_gate_on", mime_gate_on}, {"sniffer_available", sniffer_available}, {"mode", mode}};
}

bool mime_gate_enabled() {
  const char* value = std::getenv("MIRN_MIME_GATE");
  // Unset means on. Otherwise the value is stripped and lowercased, so " Off " switches the gate
  // off, while "", "1" or "yes" keep it on.
  if (!value) return true;
  const std::string v = text::lower(text::strip(value));
  return v != "0" && v != "no" && v != "off" && v != "false";
}

bool sniffer_available() { return classifier::available(); }

MimeGateResult sniff_path(fs::Env& env, const std::filesystem::path& path) {
  MimeGateResult r;
  r.path = path.string();
  if (!mime_gate_enabled()) {
    r.ok = true;
    r.reason = "mime_gate_disabled";
    return r;
  }
  // ok stays false, so assert_safe_for_ingest refuses a missing path or a directory.
  if (!env.is_regular_file(path)) {
    r.available = sniffer_available();
    r.reason = "not_a_file";
    return r;
  }
  const std::optional<MimeGateResult> classified = ask_classifier(path);
  if (classified && is_dangerous(*classified)) return *classified;
  // Leading executable bytes are refused whatever the classifier thinks, so
  // that nothing the fallback refuses passes where the classifier is present.
  if (const auto label = executable_signature(env, path)) {
    // ok stays false and available is false, so the refusal comes from the not-ok branch with this
    // MIME type as its detail.
    r.label = std::string(*label);
    r.mime_type = "application/octet-stream";
    r.group = "executable";
    r.reason = "magic_byte_executable";
    return r;
  }
  if (classified) return *classified;
  // Neither check said anything, so the file passes with available false.
  r.ok = true;
  r.reason = "sniffer_unavailable";
  return r;
}

MimeGateResult assert_safe_for_ingest(fs::Env& env, const std::filesystem::path& path) {
  MimeGateResult r = sniff_path(env, path);
  // With the gate off, sniff_path has already returned an ok result, which goes back unchanged.
  if (!mime_gate_enabled()) return r;
  if (!r.ok) {
    // For a missing path, the label is empty and so becomes "unsafe", and the detail falls through
    // to the reason "not_a_file".
    throw InvalidValueError(refusal(path, r.label.empty() ? "unsafe" : r.label,
                                    first_non_empty(r.mime_type, first_non_empty(r.group, r.reason))));
  }
  // Classifier results are always ok, so a dangerous classifier answer is refused here.
  if (r.available && is_dangerous(r))
    throw InvalidValueError(refusal(path, r.label, first_non_empty(r.mime_type, r.group)));
  return r;
}

MimeGateResult assert_safe_for_htr(fs::Env& env, const std::filesystem::path& path) {
  return assert_safe_for_ingest(env, path);
}

MimeGateStatus mime_gate_status() {
  const bool loaded = sniffer_available();
  // The mode names which check can refuse: the classifier, or the leading bytes only.
  return MimeGateStatus{mime_gate_enabled(), loaded, loaded ? "sniffer" : "magic_byte_fallback"};
}

}  // namespace mirn::intake
