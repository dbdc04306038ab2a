/*
 * Maps each PathwayId to its row in PATHWAYS by the enum's value and turns rows into JSON: the id
 * text, a metadata record per pathway and an ordered stage list. Parsing goes the other way,
 * through find_named on the exact name text. A stage list always starts with the shared triage
 * stage. The pathway's kind then picks the stage tables that follow, and admin and judicial kinds
 * also take a translate stage and a filing stage from their own row.
 */
#include "citizenship/pathways.h"

#include <string>

#include "citizenship/named.h"
#include "citizenship/text_list.h"
#include "common/errors.h"
#include "common/literal.h"

namespace mirn::citizenship {
namespace {

// failure_modes is added only when the stage has some, so no stage carries an empty list; the
// tests expect step, title, actions and done_when as the first four keys, in this order.
Json stage_json(const Stage& stage) {
  Json out = Json::object();
  out["step"] = stage.step;
  out["title"] = std::string(stage.title);
  out["actions"] = text_list(stage.actions);
  out["done_when"] = std::string(stage.done_when);
  if (!stage.failure_modes.empty()) out["failure_modes"] = text_list(stage.failure_modes);
  return out;
}

}  // namespace

// The enum value is used directly as the row index, so the rows of PATHWAYS must stand in
// PathwayId order and the caller must pass a declared value.
const PathwaySpec& pathway_spec(PathwayId pathway) { return PATHWAYS[static_cast<std::size_t>(pathway)]; }

std::string_view to_text(PathwayId pathway) { return pathway_spec(pathway).name; }

PathwayId parse_pathway(std::string_view text) {
  if (const PathwaySpec* spec = find_named(PATHWAYS, text)) return spec->id;
  // literal quotes the text before the fixed suffix; the tests show single quotes, double quotes
  // when the text holds an apostrophe, and an escaped newline.
  throw InvalidValueError(literal(text) + std::string(INVALID_PATHWAY_SUFFIX));
}

std::optional<PathwayId> optional_pathway(std::string_view text) {
  // Only the empty text means no choice; any other text, blank or mis-cased, throws exactly as
  // parse_pathway does.
  if (text.empty()) return std::nullopt;
  return parse_pathway(text);
}

Json pathway_meta(PathwayId pathway) {
  const PathwaySpec& spec = pathway_spec(pathway);
  Json out = Json::object();
  out["id"] = std::string(spec.name);
  out["title"] = std::string(spec.title);
  out["venue"] = std::string(spec.venue);
  out["kind"] = std::string(PATHWAY_KINDS[static_cast<std::size_t>(spec.kind)]);
  out["aka"] = std::string(spec.aka);
  out["note"] = std::string(spec.note);
  return out;
}

Json list_pathways() {
  Json out = Json::array();
  for (const PathwaySpec& spec : PATHWAYS) out.push_back(pathway_meta(spec.id));
  return out;
}

bool is_admin_pathway(PathwayId pathway) { return pathway_spec(pathway).kind == PathwayKind::kAdmin; }

bool is_judicial_pathway(PathwayId pathway) { return pathway_spec(pathway).kind == PathwayKind::kJudicial; }

Json stages_for_pathway(PathwayId pathway) {
  const PathwaySpec& spec = pathway_spec(pathway);
  Json out = Json::array();
  out.push_back(stage_json(STAGE_TRIAGE));
  switch (spec.kind) {
    case PathwayKind::kBirth:
      for (const Stage& stage : BIRTH_STAGES) out.push_back(stage_json(stage));
      break;
    case PathwayKind::kNaturalization:
      for (const Stage& stage : NATURALIZATION_STAGES) out.push_back(stage_json(stage));
      break;
    case PathwayKind::kAdmin:
    case PathwayKind::kJudicial:
      // Admin and judicial kinds share the jure sanguinis stages, then dereference the row's own
      // translate and filing stages, so both pointers must be set on every row of these two kinds.
      for (const Stage& stage : JURE_SANGUINIS_STAGES) out.push_back(stage_json(stage));
      out.push_back(stage_json(*spec.translate_stage));
      out.push_back(stage_json(*spec.filing_stage));
      out.push_back(stage_json(STAGE_AFTER_RECOGNITION));
      break;
  }
  return out;
}

}  // namespace mirn::citizenship
