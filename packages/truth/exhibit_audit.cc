/*
 * Builds the read-only claim-versus-exhibit report. audit_exhibits lists the project's evidence
 * packets and turns each into a row of checks with packet_row. It counts the rows whose exhibit_ok
 * is true and adds the outstanding documents that doc_status_gaps finds in the project's
 * citizenship plan. A plan that is missing or cannot be parsed is read as an empty object, so it
 * adds no gaps and never fails the audit. Every report carries writes_truth_ged false and the
 * MERGE_ALLOWED value.
 */
#include "truth/exhibit_audit.h"

#include <algorithm>
#include <array>

#include "common/fs.h"
#include "common/hash.h"
#include "common/literal.h"
#include "common/text.h"
#include "strip/patterns.h"
#include "truth/packets.h"

namespace mirn::truth {
namespace {

bool present(const Json& value) { return !value.is_null(); }

// A page cite is a truthy page_id, a non-null page (page 0 counts), or a ref whose lower-cased
// text holds "page" or "#p". For example, "scan.pdf#p2" and "Atto, PAGE 12" count, but
// "candidates.json#cand_1" does not.
bool cites_page(const Json& source) {
  if (json::truthy(json::member(source, "page_id"))) return true;
  if (present(json::member(source, "page"))) return true;
  const std::string ref = text::lower(text_form(json::member(source, "ref")));
  return ref.find("page") != std::string::npos || ref.find("#p") != std::string::npos;
}

// Null becomes the empty string; any other value goes through text_form, so a number such as
// 900001234 is searched as text.
std::string text_or_empty(const Json& value) { return present(value) ? text::sanitize(text_form(value)) : ""; }

bool holds_identity_number(std::string_view text) {
  return strip::SSN_PATTERN().search(text) || strip::CODICE_FISCALE_PATTERN().search(text);
}

// The fact with the reference, and each of the claim's own texts: wherever a
// leaked number could sit.
bool claim_holds_identity_number(const Json& claim, const Json& source) {
  // The fact and the source's ref are searched together as one text joined by a newline; each of
  // the other claim keys is searched on its own.
  if (holds_identity_number(text_or_empty(json::member(claim, "fact")) + "\n" +
                            text_or_empty(json::member(source, "ref")))) {
    return true;
  }
  for (const char* key : {"transcript", "note", "place", "date"}) {
    if (holds_identity_number(text_or_empty(json::member(claim, key)))) return true;
  }
  return false;
}

Json packet_row(const EvidencePacket& packet) {
  const Json& claim = packet.claim;
  const Json& source = packet.source;
  const Json& ref = json::member(source, "ref");
  const bool has_kind = json::truthy(json::member(source, "kind"));
  const bool has_ref = json::truthy(ref);
  // Only the exact MERGE_ALLOWED value counts as the human gate.
  const bool human_gate = packet.merge == MERGE_ALLOWED;
  // exhibit_ok needs a truthy kind, a truthy ref and the gate value. The page cite and the
  // redaction check are reported but do not decide coverage.
  return Json{
      {"packet_id", packet.packet_id},
      {"fact", json::member(claim, "fact")},
      {"exhibit_ok", has_kind && has_ref && human_gate},
      {"has_source_kind", has_kind},
      {"has_source_ref", has_ref},
      {"has_page_cite", cites_page(source)},
      {"merge_human_gate", human_gate},
      {"source_kind", json::member(source, "kind")},
      {"source_ref", ref},
      {"exhibit_sha256", present(ref) ? Json(hash::sha256_hex(text_form(ref))) : Json(nullptr)},
      {"redacted_text_ok", !claim_holds_identity_number(claim, source)},
  };
}

// Outstanding means null, empty, or one of the three open words. An object is judged by its own
// "status" member, so `{}` is outstanding. Any other non-string, such as a number, is not.
bool is_outstanding(const Json& status_value) {
  static constexpr std::array<std::string_view, 3> kOpen = {"identified", "needed", "missing"};
  const Json& status = status_value.is_object() ? json::member(status_value, "status") : status_value;
  if (status.is_null()) return true;
  if (!status.is_string()) return false;
  const std::string& text = status.get_ref<const std::string&>();
  return text.empty() || std::find(kOpen.begin(), kOpen.end(), text) != kOpen.end();
}

Json plan_from_file(fs::Env& env, const std::filesystem::path& path) {
  // When the file cannot be read or parsed, the result is an empty object, which doc_status_gaps
  // turns into no gaps.
  const std::optional<std::string> bytes = env.read_regular_file(path, fs::kRecordFileBytes);
  Json plan;
  if (!bytes || !json::try_parse(*bytes, &plan)) return Json::object();
  return plan;
}

}  // namespace

Json doc_status_gaps(const Json& plan) {
  Json gaps = Json::array();
  // "docs" is used only when "documents" is falsy. For example, with `documents: []` and `docs:
  // {x: missing}`, x is reported.
  Json documents = json::member(plan, "documents");
  if (!json::truthy(documents)) documents = json::member(plan, "docs");
  if (documents.is_array()) {
    // Checklist rows; the per-document status mapping has the last word.
    const Json& overrides = json::member(plan, "document_status");
    for (const Json& row : documents) {
      const Json& id = json::member(row, "doc_id");
      // Rows without a doc_id are skipped; a numeric id such as 7 is reported as "7".
      if (id.is_null()) continue;
      const std::string doc_id = text_form(id);
      const Json& override_status = json::member(overrides, doc_id);
      // An entry in document_status for this id replaces the row's own status. For example, a row
      // marked needed whose mapping says `{status: apostilled}` is not a gap.
      if (is_outstanding(present(override_status) ? override_status : json::member(row, "status"))) {
        gaps.push_back(doc_id);
      }
    }
  } else if (documents.is_object()) {
    // In the mapping form each value is a status or an object holding one, and ids come out in the
    // object's iteration order.
    for (const auto& [doc_id, status] : documents.items()) {
      if (is_outstanding(status)) gaps.push_back(doc_id);
    }
  }
  return gaps;
}

Json audit_exhibits(const Project& project) {
  project.require_exists();
  Json rows = Json::array();
  long long covered = 0;
  for (const EvidencePacket& packet : list_evidence_packets(project)) {
    rows.push_back(packet_row(packet));
    // A packet counts as covered only when its row's exhibit_ok is true; gaps is the rest,
    // packet_count minus covered.
    if (rows.back()["exhibit_ok"] == true) ++covered;
  }
  const long long count = static_cast<long long>(rows.size());
  return Json{
      {"project_id", project.id()},
      {"packet_count", count},
      {"covered", covered},
      {"gaps", count - covered},
      {"packets", rows},
      {"doc_status_gaps", doc_status_gaps(plan_from_file(project.env(), project.path(CITIZENSHIP_PLAN_REL)))},
      {"writes_truth_ged", false},
      {"merge", MERGE_ALLOWED},
  };
}

}  // namespace mirn::truth
