#include "citizenship/plan.h"

#include <utility>
#include <vector>

#include "citizenship/catalogue.h"
#include "citizenship/pathways.h"
#include "citizenship/regimes.h"
#include "citizenship/shown.h"
#include "citizenship/soft_flags.h"
#include "citizenship/status.h"
#include "citizenship/triage.h"
#include "common/clock.h"
#include "common/errors.h"

namespace mirn::citizenship {
namespace {

// One subject of the find plan: who and where, as the checklist shows them.
Json find_subject(const Json& person) {
  const Json& comune = json::member(person, "comune_suggestion");
  Json subject = Json::object();
  subject["name"] = shown_or(json::member(person, "name"), "");
  subject["place"] = json::truthy(comune) ? text_form(comune) : shown_or(json::member(person, "place"), "");
  subject["birth_year"] = json::member(person, "birth_year");
  subject["birth_date"] = shown_or(json::member(person, "birth_date"), "");
  return subject;
}

Json build(const Project& project, const PlanPaths& paths, const PlanOptions& options) {
  const TriageFacts facts = options.facts.value_or(TriageFacts{});
  const TriageResult triage = triage_pathway(facts, options.pathway, options.auth_country, options.auth_regime);
  const std::vector<std::string> evidence =
      evidence_doc_ids_for_facts(facts, options.auth_country, options.auth_regime);

  Json plan = Json::object();
  plan["schema_version"] = PLAN_SCHEMA_VERSION;
  plan["project_id"] = project.id();
  plan["planned"] = clock::local_date(project.clock().now());
  plan["auto_merge"] = false;
  plan["auto_file"] = false;
  plan["confidence"] = std::string(PLAN_CONFIDENCE);
  plan["legal_advice"] = false;
  plan["note"] = std::string(PLAN_NOTE);
  plan["pathway"] = pathway_meta(triage.pathway);
  plan["triage"] = triage.to_json();
  plan["auth_regime"] = auth_regime_block(options.auth_country, options.auth_regime);
  plan["court_glossary"] = court_glossary();
  plan["foreign_ius_soli_guides"] = foreign_title_guides_payload();
  plan["documents"] = documents_for_pathway(triage.pathway, evidence, options.auth_country, options.auth_regime);
  plan["stages"] = stages_for_pathway(triage.pathway);
  plan["document_status"] = Json::object();
  plan["paths"] = paths.to_json();
  plan = apply_statuses_to_documents(plan);
  if (options.from_find) {
    if (std::optional<Json> context = read_find_context(project)) plan["find_context"] = std::move(*context);
  }
  return plan;
}

// The previous plan file, which must not be lost: a plan object, or damaged
// (it cannot be read, is not JSON or holds no object), or none.
struct PreviousPlan {
  std::optional<std::string> bytes;
  Json plan;  // null unless the file holds an object
  bool damaged = false;
};

PreviousPlan read_previous_plan(fs::Env& env, const PlanPaths& paths) {
  PreviousPlan previous;
  try {
    previous.bytes = read_utf8_if_exists(env, paths.plan_json);
  } catch (const IoError&) {
    previous.damaged = true;
    return previous;
  }
  if (!previous.bytes) return previous;
  if (std::optional<Json> plan = parse_object(*previous.bytes)) {
    previous.plan = std::move(*plan);
  } else {
    previous.damaged = true;
  }
  return previous;
}

// Moves a damaged plan file aside under a name no other file has, so that its
// statuses can still be recovered by hand.
std::string keep_aside(const Project& project, const PlanPaths& paths) {
  fs::Env& env = project.env();
  const std::string stem =
      std::string(PLAN_NAME) + std::string(DAMAGED_PLAN_SUFFIX) + clock::utc_compact(project.clock().now());
  std::string name = stem;
  for (int n = 2; env.exists(paths.playbook_dir / name) || env.is_symlink(paths.playbook_dir / name); ++n) {
    name = stem + "-" + std::to_string(n);
  }
  env.rename(paths.plan_json, paths.playbook_dir / name);
  return name;
}

}  // namespace

std::optional<Json> read_find_context(const Project& project) {
  std::optional<std::string> bytes;
  try {
    bytes = read_utf8_if_exists(project.env(), project.path(PLAYBOOK_DIR) / FIND_PLAN_NAME);
  } catch (const IoError&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  const std::optional<Json> find_plan = parse_object(*bytes);
  if (!find_plan) return std::nullopt;
  return find_context_of(*find_plan);
}

Json find_context_of(const Json& find_plan) {
  Json subjects = Json::array();
  if (const Json& entries = json::member(find_plan, "subjects"); entries.is_array()) {
    for (const Json& entry : entries) {
      if (!entry.is_object()) continue;
      const Json& person = json::member(entry, "person");
      // An empty person is an unknown one; a person that is some other value
      // is no subject at all.
      if (json::truthy(person) && !person.is_object()) continue;
      subjects.push_back(find_subject(person));
    }
  }
  Json context = Json::object();
  context["planned"] = json::member(find_plan, "planned");
  context["subject_count"] = subjects.size();
  context["subjects"] = std::move(subjects);
  context["note"] = std::string(FIND_CONTEXT_NOTE);
  return context;
}

Json build_citizenship_plan(const Project& project, const PlanOptions& options) {
  return build(project, plan_paths(project), options);
}

WrittenChecklist write_citizenship_checklist(const Project& project, const PlanOptions& options) {
  const PlanPaths paths = plan_paths(project);
  // Held across read, build and write: a status recorded meanwhile would
  // otherwise be overwritten by the plan read before it.
  const ProjectLock hold = project.lock();
  fs::Env& env = project.env();
  env.create_dirs(paths.playbook_dir);

  PreviousPlan previous = read_previous_plan(env, paths);
  Json plan = build(project, paths, options);
  // A find plan gone since the last build keeps the context that it gave.
  if (options.from_find && !plan.contains("find_context")) {
    const Json& old_context = json::member(previous.plan, "find_context");
    if (json::truthy(old_context)) plan["find_context"] = old_context;
  }
  plan = preserve_document_status(std::move(plan), previous.plan);

  PlanFiles files(env, paths, plan);
  std::optional<std::string> kept_as;
  if (previous.damaged) {
    kept_as = keep_aside(project, paths);
    previous.bytes.reset();
  }
  files.commit(std::move(previous.bytes));
  return {paths.plan_json, paths.markdown, std::move(plan), std::move(kept_as)};
}

}  // namespace mirn::citizenship
