/*
 * Turns a plan JSON into the CITIZENSHIP.md checklist text and builds the buyer glossary.
 * render_citizenship_markdown passes one growing vector of lines through block writers in a fixed
 * order: head, find context, red flags, soft flags, court glossary, guides, regime, documents,
 * stages, then the closing lines. The result is joined with line feeds. Each writer reads members
 * through json::member and shown and fills table templates with fill. Optional blocks return
 * before their heading when their list is empty or not an array, so they leave no lines. Head,
 * Documents and Stages always write their headings.
 */
#include "citizenship/markdown.h"

#include <algorithm>
#include <string_view>

#include "citizenship/fill.h"
#include "citizenship/regimes.h"
#include "citizenship/shown.h"
#include "citizenship/tables.h"
#include "common/text.h"
#include "support/settings.h"

namespace mirn::citizenship {
namespace {

using Lines = std::vector<std::string>;

// The text form of a member as shown gives it. Every plain template value goes through this.
std::string field(const Json& object, std::string_view key) { return shown(json::member(object, key)); }
// Uses truthiness, so false, 0, "" and null all count as absent. That is why the empty status_note
// of the RESEARCH row in the test gives no line.
bool has(const Json& object, std::string_view key) { return json::truthy(json::member(object, key)); }

// A block's heading and the empty line below it.
void heading(Lines& out, std::string_view text) {
  out.emplace_back(text);
  out.emplace_back();
}

// The member when it is a list with at least one entry, else null.
const Json* nonempty_list(const Json& object, std::string_view key) {
  const Json& value = json::member(object, key);
  // Points into the plan, so it is valid only as long as the plan is.
  return value.is_array() && !value.empty() ? &value : nullptr;
}

// The texts of a list member, each as shown; none when it is no list.
Lines texts(const Json& object, std::string_view key) {
  Lines out;
  const Json& value = json::member(object, key);
  if (value.is_array()) {
    // Every entry becomes text, including null and numbers; unlike the object lists, nothing is
    // skipped here.
    for (const Json& entry : value) out.push_back(shown(entry));
  }
  return out;
}

// Written for any plan, even an empty object, where the title gets an empty project id between its
// backticks.
void head(Lines& out, const Json& plan) {
  const Json& pathway = json::member(plan, "pathway");
  const Json& triage = json::member(plan, "triage");
  out.push_back(fill(MD_HEAD.title, {{"project_id", field(plan, "project_id")}}));
  out.emplace_back();
  out.push_back(fill(MD_HEAD.planned, {{"planned", field(plan, "planned")}}));
  out.emplace_back();
  out.push_back(field(plan, "note"));
  out.emplace_back();
  // The disclaimer is read from the triage member, not from the plan itself.
  out.push_back(fill(MD_HEAD.disclaimer, {{"disclaimer", field(triage, "disclaimer")}}));
  out.emplace_back();
  heading(out, MD_HEAD.pathway_heading);
  out.push_back(fill(MD_HEAD.pathway_id, {{"id", field(pathway, "id")}}));
  out.push_back(fill(MD_HEAD.pathway_title, {{"title", field(pathway, "title")}}));
  out.push_back(fill(MD_HEAD.pathway_venue, {{"venue", field(pathway, "venue")}}));
  out.push_back(fill(MD_HEAD.triage_source, {{"source", field(triage, "source")}}));
  out.emplace_back();
}

void find_context(Lines& out, const Json& plan) {
  const Json& context = json::member(plan, "find_context");
  // When find_context is absent, not an object or has no subjects, the whole block, heading
  // included, is left out.
  const Json* subjects = nonempty_list(context, "subjects");
  if (!subjects) return;
  heading(out, MD_FIND.heading);
  out.push_back(field(context, "note"));
  out.emplace_back();
  for (const Json& subject : *subjects) {
    if (!subject.is_object()) continue;
    const Json& date = json::member(subject, "birth_date");
    // A truthy birth_date wins over birth_year. In the test, "1890-05-02" wins for Gio. Maria's
    // empty date falls back to 1890, and Ada's 1890.0 keeps its decimal. A subject with neither
    // gets MD_FIND.unknown.
    const std::string year =
        json::truthy(date) ? text_form(date) : shown_or(json::member(subject, "birth_year"), MD_FIND.unknown);
    out.push_back(fill(MD_FIND.subject, {{"name", shown_or(json::member(subject, "name"), MD_FIND.unknown)},
                                         {"place", shown_or(json::member(subject, "place"), MD_FIND.unknown)},
                                         {"year", year}}));
  }
  out.emplace_back();
}

void red_flags(Lines& out, const Json& triage) {
  const Json* flags = nonempty_list(triage, "red_flags");
  if (!flags) return;
  heading(out, MD_RED_FLAGS.heading);
  for (const Json& flag : *flags) {
    if (!flag.is_object()) continue;
    std::string line = fill(MD_RED_FLAGS.flag, {{"code", field(flag, "code")}, {"title", field(flag, "title")}});
    // The halt marker is added to the same line, and only when halt_admin is truthy.
    if (has(flag, "halt_admin")) line += MD_RED_FLAGS.halt_admin;
    out.push_back(std::move(line));
    out.push_back(fill(MD_RED_FLAGS.detail, {{"detail", field(flag, "detail")}}));
    // A null suggested pathway gives no line, as for NAME_MISMATCH in the test.
    if (has(flag, "suggested_pathway")) {
      out.push_back(fill(MD_RED_FLAGS.suggested_pathway, {{"pathway", field(flag, "suggested_pathway")}}));
    }
  }
  out.emplace_back();
  // This is reached only after a non-empty flag list, so admin_halt alone never prints the halted
  // note.
  if (has(triage, "admin_halt")) {
    out.emplace_back(MD_RED_FLAGS.admin_halted);
    out.emplace_back();
  }
}

void soft_flags(Lines& out, const Json& triage) {
  const Json* flags = nonempty_list(triage, "soft_flags");
  if (!flags) return;
  heading(out, MD_SOFT_FLAGS.heading);
  out.emplace_back(MD_SOFT_FLAGS.do_not_conflate);
  out.emplace_back();
  for (const Json& flag : *flags) {
    if (!flag.is_object()) continue;
    out.push_back(fill(MD_SOFT_FLAGS.flag, {{"code", field(flag, "code")}, {"title", field(flag, "title")}}));
    out.push_back(fill(MD_SOFT_FLAGS.detail, {{"detail", field(flag, "detail")}}));
    out.push_back(fill(MD_SOFT_FLAGS.ui_posture, {{"ui_posture", field(flag, "ui_posture")}}));
    Lines ids = texts(flag, "evidence_doc_ids");
    if (!ids.empty()) {
      // Each id is wrapped in backticks and the ids are joined with ", ", as in `DOC_X`, `DOC_Y`.
      // An empty list, as for SF_B, gives no evidence line.
      for (std::string& id : ids) id.insert(0, "`").append("`");
      out.push_back(fill(MD_SOFT_FLAGS.evidence_docs, {{"doc_ids", text::join(ids, ", ")}}));
    }
  }
  out.emplace_back();
}

void court(Lines& out, const Json& plan) {
  const Json* entries = nonempty_list(plan, "court_glossary");
  if (!entries) return;
  heading(out, MD_COURT.heading);
  for (const Json& entry : *entries) {
    if (!entry.is_object()) continue;
    out.push_back(fill(MD_COURT.entry, {{"body", field(entry, "body")}, {"role", field(entry, "role")}}));
  }
  out.emplace_back();
}

void guides(Lines& out, const Json& plan) {
  const Json& block = json::member(plan, "foreign_ius_soli_guides");
  const Json* countries = nonempty_list(block, "countries");
  if (!countries) return;
  heading(out, MD_GUIDES.heading);
  out.emplace_back(MD_GUIDES.intro);
  out.emplace_back();
  for (const std::string& question : texts(block, "universal_questions")) {
    out.push_back(fill(MD_GUIDES.question, {{"question", question}}));
  }
  out.emplace_back();
  for (const Json& guide : *countries) {
    if (!guide.is_object()) continue;
    out.push_back(fill(MD_GUIDES.country, {{"label", field(guide, "label")}, {"country", field(guide, "country")}}));
    out.emplace_back();
    out.push_back(fill(MD_GUIDES.model, {{"model", field(guide, "model")}}));
    out.push_back(fill(MD_GUIDES.primary_proof, {{"primary_proof", field(guide, "primary_proof")}}));
    out.push_back(fill(MD_GUIDES.corroborating, {{"corroborating", field(guide, "corroborating")}}));
    out.push_back(
        fill(MD_GUIDES.derivative_red_flags, {{"derivative_red_flags", field(guide, "derivative_red_flags")}}));
    out.push_back(fill(MD_GUIDES.pack_tip, {{"pack_tip", field(guide, "pack_tip")}}));
    const Json& gate = json::member(guide, "conditional_gate");
    // A null or empty gate gives no gate line, as for the United States guide in the test.
    if (json::truthy(gate)) {
      out.push_back(fill(MD_GUIDES.gate, {{"code", field(gate, "code")}, {"require", field(gate, "require")}}));
    }
    out.emplace_back();
  }
}

void regime(Lines& out, const Json& plan) {
  const Json& block = json::member(plan, "auth_regime");
  // An empty object counts as no regime, so the heading appears only with at least one member.
  if (!block.is_object() || block.empty()) return;
  heading(out, MD_REGIME.heading);
  out.push_back(fill(MD_REGIME.regime, {{"id", field(block, "id")}, {"label", field(block, "label")}}));
  std::string instrument = fill(MD_REGIME.instrument,
                                {{"instrument", shown_or(json::member(block, "instrument"), MD_REGIME.no_instrument)}});
  // The document id is appended in parentheses only when it is truthy, so a null id adds nothing.
  if (has(block, "instrument_doc_id")) {
    instrument += fill(MD_REGIME.instrument_doc_id, {{"doc_id", field(block, "instrument_doc_id")}});
  }
  out.push_back(std::move(instrument));
  out.push_back(fill(MD_REGIME.country, {{"country", shown_or(json::member(block, "country"), MD_REGIME.no_country)},
                                         {"forced", has(block, "forced") ? MD_REGIME.forced : MD_REGIME.not_forced}}));
  out.push_back(fill(MD_REGIME.detail, {{"detail", field(block, "detail")}}));
  // An empty overlay note gives no line.
  if (has(block, "overlay_note"))
    out.push_back(fill(MD_REGIME.overlay, {{"overlay_note", field(block, "overlay_note")}}));
  out.emplace_back();
  out.emplace_back(MD_REGIME.closing);
  out.emplace_back();
}

// A row without its own regime falls back on its apostille mark.
std::string authentication_cell(const Json& row) {
  // The row's own auth_regime comes first, then a truthy apostille, which reads as the Hague
  // apostille. In every other case the regime is none. In the test, OLD_ROW has only apostille and
  // so shows `hague_apostille`.
  const std::string regime = has(row, "auth_regime") ? field(row, "auth_regime")
                             : has(row, "apostille") ? std::string(to_text(AuthRegime::kHagueApostille))
                                                     : std::string(to_text(AuthRegime::kNone));
  // none, whether the row's own value or the fallback, shows the no_regime mark instead of a code.
  if (regime == to_text(AuthRegime::kNone)) return std::string(MD_DOCUMENTS.no_regime);
  return fill(MD_DOCUMENTS.regime, {{"regime", regime}});
}

// Table rows go straight into out while each row's section is gathered apart and appended after
// the table and its blank line. Interleaving them would break the markdown table into pieces.
void documents(Lines& out, const Json& plan) {
  Lines sections;
  heading(out, MD_DOCUMENTS.heading);
  out.emplace_back(MD_DOCUMENTS.table_head);
  out.emplace_back(MD_DOCUMENTS.table_rule);
  const Json& rows = json::member(plan, "documents");
  if (rows.is_array()) {
    for (const Json& row : rows) {
      if (!row.is_object()) continue;
      const std::string doc_id = field(row, "doc_id");
      // A missing or empty status shows DOC_STATUSES[0]; in the test, RESEARCH and OLD_ROW both
      // read identified.
      const std::string status = shown_or(json::member(row, "status"), DOC_STATUSES[0]);
      out.push_back(fill(MD_DOCUMENTS.table_row, {{"doc_id", doc_id},
                                                  {"status", status},
                                                  {"requirement", field(row, "requirement")},
                                                  {"authentication", authentication_cell(row)},
                                                  {"translation", field(row, "translation")},
                                                  {"grade", has(row, "filing_grade") ? MD_DOCUMENTS.filing_grade
                                                                                     : MD_DOCUMENTS.research_only}}));
      sections.push_back(fill(MD_DOCUMENTS.section, {{"doc_id", doc_id}, {"title", field(row, "title")}}));
      sections.emplace_back();
      sections.push_back(fill(MD_DOCUMENTS.status, {{"status", status}}));
      if (has(row, "status_note")) {
        sections.push_back(fill(MD_DOCUMENTS.status_note, {{"status_note", field(row, "status_note")}}));
      }
      if (has(row, "status_updated")) {
        sections.push_back(fill(MD_DOCUMENTS.status_updated, {{"status_updated", field(row, "status_updated")}}));
      }
      sections.push_back(fill(MD_DOCUMENTS.purpose, {{"purpose", field(row, "purpose")}}));
      sections.push_back(fill(MD_DOCUMENTS.issuing, {{"issuing", field(row, "issuing")}}));
      if (has(row, "note")) sections.push_back(fill(MD_DOCUMENTS.note, {{"note", field(row, "note")}}));
      sections.emplace_back();
    }
  }
  out.emplace_back();
  // Moves the gathered sections in after the table in row order.
  out.insert(out.end(), std::make_move_iterator(sections.begin()), std::make_move_iterator(sections.end()));
}

// The heading comes before the array check, so a plan without stages still has an empty Stages
// heading.
void stages(Lines& out, const Json& plan) {
  heading(out, MD_STAGES.heading);
  const Json& list = json::member(plan, "stages");
  if (!list.is_array()) return;
  for (const Json& stage : list) {
    if (!stage.is_object()) continue;
    out.push_back(fill(MD_STAGES.stage, {{"step", field(stage, "step")}, {"title", field(stage, "title")}}));
    for (const std::string& action : texts(stage, "actions")) {
      out.push_back(fill(MD_STAGES.action, {{"action", action}}));
    }
    out.push_back(fill(MD_STAGES.done_when, {{"done_when", field(stage, "done_when")}}));
    for (const std::string& mode : texts(stage, "failure_modes")) {
      out.push_back(fill(MD_STAGES.failure_mode, {{"failure_mode", mode}}));
    }
    out.emplace_back();
  }
}

// The guides address without a trailing "/", so that no path doubles it.
std::string guide_base() {
  std::string base = support::guide_base();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

std::string render_citizenship_markdown(const Json& plan) {
  const Json& triage = json::member(plan, "triage");
  Lines lines;
  head(lines, plan);
  find_context(lines, plan);
  red_flags(lines, triage);
  soft_flags(lines, triage);
  court(lines, plan);
  guides(lines, plan);
  regime(lines, plan);
  documents(lines, plan);
  stages(lines, plan);
  // MD_CLOSING is always added, so every render ends in the same closing text.
  lines.insert(lines.end(), MD_CLOSING.begin(), MD_CLOSING.end());
  // The trailing empty element makes the joined text end with a single line feed.
  lines.emplace_back();
  return text::join(lines, "\n");
}

std::vector<GlossaryTerm> buyer_glossary() {
  const std::string base = guide_base();
  std::vector<GlossaryTerm> terms;
  terms.reserve(BUYER_GLOSSARY.size());
  for (const GlossaryEntry& entry : BUYER_GLOSSARY) {
    // The link is the trimmed base followed by the term's path as the table gives it.
    terms.push_back({std::string(entry.term_en), std::string(entry.term_it), std::string(entry.plain),
                     base + std::string(entry.see_also_path)});
  }
  return terms;
}

std::string glossary_markdown(std::optional<std::size_t> limit) {
  // The limit is clamped to the table size. No limit or 99 gives every term, and 0 gives none.
  const std::size_t count = std::min(limit.value_or(BUYER_GLOSSARY.size()), BUYER_GLOSSARY.size());
  Lines lines = {std::string(GLOSSARY_HEADING), "", std::string(GLOSSARY_TABLE_HEAD), std::string(GLOSSARY_TABLE_RULE)};
  for (std::size_t i = 0; i < count; ++i) {
    const GlossaryEntry& entry = BUYER_GLOSSARY[i];
    lines.push_back(
        fill(GLOSSARY_ROW, {{"term_en", entry.term_en}, {"term_it", entry.term_it}, {"plain", entry.plain}}));
  }
  lines.emplace_back();
  // The full glossary link uses the same trimmed base as buyer_glossary.
  lines.push_back(fill(GLOSSARY_FULL, {{"base", guide_base()}}));
  lines.emplace_back();
  return text::join(lines, "\n");
}

}  // namespace mirn::citizenship
