/*
 * Turns one evidence packet into a provisional report of query hints and writes it under inbox/kg.
 * run_provisional checks both ids, reads inbox/evidence/<packet_id>.json and passes it to
 * build_provisional_report. That function takes the transcript from claim or htr and runs the
 * docpipe entity scan on it. It then derives query suggestions from the entities and scores the
 * transcript against the fixed sentence bank with cosine_bow. write_provisional_report checks the
 * report id again, clears stale temporaries for the target and writes inbox/kg/<id>.json.
 */
#include "kg/provisional.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "common/decimal.h"
#include "common/errors.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/text.h"
#include "docpipe/structure.h"

namespace mirn::kg {
namespace {

// Caps for text::prefix: the first is for the report's transcript excerpt, the second for the
// excerpt carried in the damaged-marker query params.
constexpr std::size_t kExcerptChars = 500;
constexpr std::size_t kQueryExcerptChars = 200;
// Used as the source id when the packet has no non-empty text packet_id, so the default report id
// then becomes kg_unknown.
constexpr std::string_view kUnknown = "unknown";

// Each row is an id, the text that gets tokenized for scoring, and the label shown in hits. All
// are views of string literals, so the span from sentence_bank stays valid for the whole run.
constexpr BankRow kBank[] = {
    {"rossi_birth_milano_1920", "atto di nascita Marco Rossi nato a Milano anno millenovecento venti",
     "synthetic birth act phrasing (Milano 1920)"},
    {"rossi_comune_milano", "comune di Milano provincia di Milano stato civile nati",
     "comune / stato civile index phrasing"},
    {"rossi_parish_fallback", "battesimo parrocchia non equivale nascita civile libri parrocchiali",
     "parish \u2260 civil birth reminder"},
    {"rossi_matrimoni", "registro matrimoni sposi cognome Rossi anno", "matrimoni register phrasing"},
    {"rossi_morti", "registro morti defunto Rossi comune Milano", "morti register phrasing"},
};

// Covers C0 (NUL included), DEL and the C1 range. It is applied to decoded code points, so a
// two-byte UTF-8 C1 character is refused as well.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

std::string source_packet_id(const Json& packet) {
  const Json& id = json::member(packet, "packet_id");
  // Only a text names a packet; anything else counts as none.
  if (id.is_string() && !id.get_ref<const std::string&>().empty()) return id.get<std::string>();
  return std::string(kUnknown);
}

// Person_or_place and place_hint spans are kept in order; only the first year counts, and any
// damaged_marker sets the flag. The place is the first span that is "milano" in lower case or
// contains "comune", else the first span: ["Rossi", "Comune di Pavia"] gives "Comune di Pavia",
// ["Rossi", "Pavia"] gives "Rossi". The output always ends with find_plan, so it holds one to
// three entries.
Json query_suggestions(const Json& entities, const std::string& transcript, const std::string& project_id) {
  std::vector<std::string> spans;
  std::optional<std::string> year;
  bool damaged = false;
  for (const Json& e : entities) {
    const std::string kind = e["kind"].get<std::string>();
    if (kind == "person_or_place" || kind == "place_hint") spans.push_back(e["span"].get<std::string>());
    if (kind == "year" && !year) year = e["span"].get<std::string>();
    if (kind == "damaged_marker") damaged = true;
  }
  std::optional<std::string> place;
  for (const std::string& span : spans) {
    const std::string lowered = text::lower(span);
    if (lowered == "milano" || lowered.find("comune") != std::string::npos) {
      place = span;
      break;
    }
  }
  if (!place && !spans.empty()) place = spans.front();

  Json out = Json::array();
  if (place || year) {
    out.push_back(
        Json{{"id", "antenati_nati_browse"},
             {"intent", "stato_civile_nati"},
             {"params", Json{{"comune", place ? Json(*place) : Json()}, {"year", year ? Json(*year) : Json()}}},
             {"hint", "Open Antenati Nati registry for comune/year; cite ARK \u2014 do not invent"},
             {"status", "PROVISIONAL"}});
  }
  if (damaged) {
    out.push_back(Json{{"id", "retrieve_cite_ne"},
                       {"intent", "historical_doc_rag"},
                       {"params", Json{{"transcript_excerpt", text::prefix(transcript, kQueryExcerptChars)}}},
                       {"hint", "Use historical-doc-rag: retrieve external cite before proposing NE"},
                       {"status", "PROVISIONAL"}});
  }
  out.push_back(Json{{"id", "find_plan"},
                     {"intent", "mirn_find_plan"},
                     {"params", Json::object()},
                     {"hint", "mirn find plan --project " + project_id + " for deep links; human gate before truth"},
                     {"status", "PROVISIONAL"}});
  return out;
}

}  // namespace

std::span<const BankRow> sentence_bank() { return kBank; }

// Counts the tokens of b that occur in a. For a = {atto, nascita, milano} and b = {milano, comune}
// this gives 1 / sqrt(3 * 2) ≈ 0.408.
double cosine_bow(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return 0.0;
  // The views point into a's strings, which outlive the set because it is local to this call.
  const std::unordered_set<std::string_view> in_a(a.begin(), a.end());
  std::size_t common = 0;
  for (const std::string& token : b) common += in_a.contains(token) ? 1 : 0;
  return static_cast<double>(common) / std::sqrt(static_cast<double>(a.size()) * static_cast<double>(b.size()));
}

// The bank is tokenized again on every call. The threshold is compared with the raw score, and
// rounding to 4 places comes after. Because stable_sort is used, scores that round equal keep bank
// order.
Json similar_sentences(std::string_view transcript, std::span<const BankRow> bank, int top_k, double min_score) {
  const std::vector<std::string> tokens = docpipe::tokenize(transcript);
  struct Hit {
    const BankRow* row;
    double score;
  };
  std::vector<Hit> hits;
  for (const BankRow& row : bank) {
    const double score = cosine_bow(tokens, docpipe::tokenize(row.text));
    if (score >= min_score) hits.push_back({&row, round_decimal(score, 4)});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  // Clamping top_k at zero makes a negative value return no hits instead of converting to a huge
  // size_t.
  hits.resize(std::min(hits.size(), static_cast<std::size_t>(std::max(top_k, 0))));
  Json out = Json::array();
  for (const Hit& hit : hits) {
    out.push_back(
        Json{{"bank_id", hit.row->id}, {"label", hit.row->label}, {"score", hit.score}, {"status", "PROVISIONAL"}});
  }
  return out;
}

// Validity is checked before the loop, so char_at only walks well-formed sequences. The loop
// condition stops at the first refused character: "a/b" fails at "/", while "..x" passes.
void check_file_id(std::string_view what, std::string_view id) {
  bool ok = !id.empty() && id != "." && id != ".." && text::is_valid_utf8(id);
  for (std::size_t i = 0; ok && i < id.size();) {
    const text::Char c = text::char_at(id, i);
    ok = c.code_point != U'/' && c.code_point != U'\\' && !is_control(c.code_point);
    i += c.size;
  }
  if (!ok) throw InvalidValueError("invalid " + std::string(what) + " id: " + literal(id));
}

std::string packet_transcript(const Json& packet) {
  for (const char* holder : {"claim", "htr"}) {
    const Json& transcript = json::member(json::member(packet, holder), "transcript");
    // Claim is tried before htr, and the first truthy transcript wins. A non-text value is turned
    // into text by text_form before sanitize.
    if (json::truthy(transcript)) return text::sanitize(text_form(transcript));
  }
  return {};
}

// A given report_id wins; otherwise it is "kg_" plus the source id. Neither id is checked here,
// since write_provisional_report does that. The clock only feeds the generated date.
Json build_provisional_report(const Json& packet, const std::string& project_id,
                              const std::optional<std::string>& report_id, const clock::Clock& clock) {
  const std::string transcript = packet_transcript(packet);
  const std::string source_id = source_packet_id(packet);
  Json entities = docpipe::entity_candidates(transcript, docpipe::scan_text(transcript));
  Json queries = query_suggestions(entities, transcript, project_id);
  return Json{
      {"report_id", report_id ? *report_id : "kg_" + source_id},
      {"project_id", project_id},
      {"source_packet_id", source_id},
      {"generated", clock::local_date(clock.now())},
      {"status", "PROVISIONAL"},
      {"merge", "HUMAN_GATE_REQUIRED"},
      {"llm_nas", false},
      {"transcript_excerpt", text::prefix(transcript, kExcerptChars)},
      {"entities", std::move(entities)},
      {"kg_queries", std::move(queries)},
      {"embed_hits", similar_sentences(transcript)},
      {"doctrine", Json{{"provisional_not_pedigree", true}, {"no_llm_nas", true}, {"human_gate_required", true}}}};
}

fs::Path write_provisional_report(const Project& project, const Json& report) {
  // A missing report_id becomes "", which check_file_id refuses before any directory is created.
  const std::string id = json::get_text(report, "report_id").value_or("");
  check_file_id("report", id);
  const fs::Path dir = project.path("inbox/kg");
  project.env().create_dirs(dir);
  fs::Path path = project.path("inbox/kg/" + id + ".json");
  // The stale-temp prefix comes from the final path, so only leftovers of this report name are
  // cleared before the write.
  project.remove_stale_temps(dir, fs::atomic_temp_prefix(path));
  json::write_file(project.env(), path, report);
  return path;
}

Json run_provisional(const Project& project, const std::string& packet_id,
                     const std::optional<std::string>& report_id) {
  // Both ids become file names: they are checked before anything is read.
  check_file_id("packet", packet_id);
  if (report_id) check_file_id("report", *report_id);
  // The packet file is read only after the ids pass and the project exists. The read is capped at
  // kRecordFileBytes, and a non-object is refused, so build_provisional_report only sees an
  // object.
  project.require_exists();
  const fs::Path packet_path = project.path("inbox/evidence/" + packet_id + ".json");
  if (!project.env().is_regular_file(packet_path)) {
    throw NotFoundError("evidence packet not found: " + packet_path.string());
  }
  const Json packet = json::read_file(project.env(), packet_path, fs::kRecordFileBytes);
  if (!packet.is_object()) throw InvalidValueError("evidence packet is not a JSON object: " + packet_path.string());
  const Json report = build_provisional_report(packet, project.id(), report_id, project.clock());
  const fs::Path path = write_provisional_report(project, report);
  // The counts are the sizes of the entities and embed_hits arrays just built.
  return Json{{"report_id", report["report_id"]},
              {"packet_id", packet_id},
              {"path", path.string()},
              {"status", report["status"]},
              {"merge", report["merge"]},
              {"entity_count", report["entities"].size()},
              {"embed_hit_count", report["embed_hits"].size()},
              {"llm_nas", false}};
}

}  // namespace mirn::kg
