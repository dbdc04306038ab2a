/*
 * Turns a project's text-like intake notes into a research plan and stores it. hints_from_project
 * walks the manifest, keeps items whose sha256 names a blob in raw/, reads and parses each note
 * and merges the results. plan_from_hints then makes one FindSubject per hinted person, decides
 * fan-out and what must be clarified, and derives alias entities from the finished subjects.
 * write_find_plan writes the JSON, markdown and SVG in that order, and from_json with
 * load_find_plan reads a stored plan back, filling defaults for absent fields.
 */
#include "find/plan.h"

#include <algorithm>
#include <limits>

#include "common/clock.h"
#include "common/errors.h"
#include "common/fs.h"
#include "common/hash.h"
#include "common/text.h"
#include "find/lineage.h"
#include "intake/blob.h"
#include "intake/manifest.h"
#include "intake/text_blob.h"

namespace mirn::find {
namespace {

// A missing or non-string kind compares unequal to all three strings, so its item is skipped.
bool is_text_like_kind(const Json& kind) { return kind == "text" || kind == "oral" || kind == "doc"; }

// The note as a text reader opens it: undecodable bytes replaced, CR LF and
// lone CR read as line feeds.
std::optional<std::string> read_note(fs::Env& env, const Path& blob) {
  const std::optional<std::string> bytes = env.read_regular_file(blob);
  // An absent note makes hints_from_project skip the item rather than fail.
  if (!bytes) return std::nullopt;
  return intake::normalize_text(*bytes, std::numeric_limits<std::size_t>::max());
}

template <class T>
Json json_list(const std::vector<T>& items) {
  Json out = Json::array();
  for (const T& item : items) out.push_back(item.to_json());
  return out;
}

// An absent or non-array key yields an empty list; every array element goes through T::from_json,
// with none filtered out.
template <class T>
std::vector<T> list_from_json(const Json& value, std::string_view key) {
  std::vector<T> out;
  const Json& list = json::member(value, key);
  if (!list.is_array()) return out;
  for (const Json& element : list) out.push_back(T::from_json(element));
  return out;
}

// Every field is derived from the same hint, and the braces follow FindSubject's field order:
// person, prior, links, checklist, next action.
FindSubject subject_for(const extract::PersonHint& person) {
  return FindSubject{person, extract::place_soft_prior(person), extract::open_urls_for_hint(person),
                     extract::find_checklist_steps(person), extract::next_action_for_hint(person)};
}

// A linear search keeps first-seen order, which fixes the alias order and the canonical name in
// entities_from_plan.
void add_once(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

Json FindSubject::to_json() const {
  // An absent prior is written as null; from_json restores a prior only from an object, so null
  // reads back as nullopt.
  return Json{{"person", person.to_json()},
              {"place_soft_prior", place_soft_prior ? place_soft_prior->to_json() : Json()},
              {"open_urls", json_list(open_urls)},
              {"checklist", json_list(checklist)},
              {"next_action", next_action.to_json()}};
}

Json AliasEntity::to_json() const {
  // source and confidence are fixed here and never read back; from_json rebuilds an entity from
  // canonical, aliases and birth_year alone.
  return Json{{"canonical", canonical},
              {"aliases", aliases},
              {"birth_year", birth_year ? Json(*birth_year) : Json()},
              {"source", "intake_hint"},
              {"confidence", "TENTATIVE"}};
}

Json FindPaths::to_json() const {
  Json out{{"playbook_dir", playbook_dir}, {"find_plan_json", find_plan_json}, {"find_md", find_md}};
  // The key is omitted when unset, and from_json's get_text then gives nullopt, so the round trip
  // keeps the absence.
  if (lineage_svg) out["lineage_svg"] = *lineage_svg;
  return out;
}

const extract::NextActionCard* FindPlan::next_action() const {
  // Null when there are no subjects. The pointer aims into subjects and is invalidated by any
  // change to that vector.
  return subjects.empty() ? nullptr : &subjects.back().next_action;
}

Json FindPlan::to_json() const {
  Json subjects_json = Json::array();
  for (const FindSubject& subject : subjects) subjects_json.push_back(subject.to_json());
  // auto_merge and confidence are constant in every written plan; the top-level next_action is the
  // last subject's card, or null.
  Json out{{"schema_version", schema_version},
           {"project_id", project_id},
           {"planned", planned},
           {"auto_merge", false},
           {"confidence", "TENTATIVE"},
           {"note", FIND_PLAN_NOTE},
           {"subjects", subjects_json},
           {"next_action", next_action() ? next_action()->to_json() : Json()},
           {"raw_places", raw_places},
           {"raw_years", raw_years},
           {"k249_clarify", Json{{"needed", clarify_needed}, {"fan_out", fan_out}}},
           {"k226_entities", json_list(entities)}};
  if (paths) out["paths"] = paths->to_json();
  return out;
}

FindPlan FindPlan::from_json(const Json& value) {
  if (!value.is_object()) throw InvalidValueError("find plan is not a JSON object");
  FindPlan plan;
  // A missing version reads as 1; missing project_id or planned read as empty strings.
  plan.schema_version = static_cast<int>(json::get_int(value, "schema_version").value_or(1));
  plan.project_id = json::get_text(value, "project_id").value_or("");
  plan.planned = json::get_text(value, "planned").value_or("");
  if (const Json& subjects = json::member(value, "subjects"); subjects.is_array()) {
    for (const Json& s : subjects) {
      FindSubject subject;
      subject.person = extract::PersonHint::from_json(json::member(s, "person"));
      if (const Json& prior = json::member(s, "place_soft_prior"); prior.is_object()) {
        subject.place_soft_prior = extract::PlaceSoftPrior::from_json(prior);
      }
      subject.open_urls = list_from_json<extract::ResearchLink>(s, "open_urls");
      subject.checklist = list_from_json<extract::ChecklistStep>(s, "checklist");
      subject.next_action = extract::NextActionCard::from_json(json::member(s, "next_action"));
      plan.subjects.push_back(std::move(subject));
    }
  }
  plan.raw_places = json::get_texts(value, "raw_places");
  if (const Json& years = json::member(value, "raw_years"); years.is_array()) {
    for (const Json& year : years) {
      // Only integer entries are kept; floats, strings and nulls are dropped without error.
      if (year.is_number_integer()) plan.raw_years.push_back(year.get<long long>());
    }
  }
  const Json& clarify = json::member(value, "k249_clarify");
  plan.clarify_needed = json::get_texts(clarify, "needed");
  // A plan without the clarify object, or without fan_out, reads as not fanning out.
  plan.fan_out = json::get_bool(clarify, "fan_out").value_or(false);
  if (const Json& entities = json::member(value, "k226_entities"); entities.is_array()) {
    for (const Json& e : entities) {
      plan.entities.push_back(AliasEntity{json::get_text(e, "canonical").value_or(""), json::get_texts(e, "aliases"),
                                          json::get_int(e, "birth_year")});
    }
  }
  if (const Json& paths = json::member(value, "paths"); paths.is_object()) {
    plan.paths = FindPaths{json::get_text(paths, "playbook_dir").value_or(""),
                           json::get_text(paths, "find_plan_json").value_or(""),
                           json::get_text(paths, "find_md").value_or(""), json::get_text(paths, "lineage_svg")};
  }
  return plan;
}

extract::IntakeHintBundle hints_from_project(const Project& project) {
  // A missing project fails here, before the manifest is read.
  project.require_exists();
  const intake::Manifest manifest = intake::load_manifest(project);
  // The blob names come from the manifest, which may also arrive in an
  // imported bundle: only a well-formed hash may name a file in raw/.
  const auto blobs = intake::blobs_with_extension(project.env(), project.path("raw"));
  std::vector<extract::IntakeHintBundle> bundles;
  for (const Json* listed : manifest.items()) {
    const Json& item = *listed;
    if (!is_text_like_kind(json::member(item, "kind"))) continue;
    const std::optional<std::string> sha = json::get_text(item, "sha256");
    if (!sha || !hash::is_sha256_hex(*sha)) continue;
    const auto blob = blobs.find(*sha);
    if (blob == blobs.end()) continue;
    const std::optional<std::string> text = read_note(project.env(), blob->second);
    // Whitespace-only notes add nothing to the merge and are skipped.
    if (!text || text::strip(*text).empty()) continue;
    const Json& filename = json::member(item, "filename");
    // The note is labelled with its filename; a missing, non-string or empty filename gives the
    // hash instead.
    const std::string note = filename.is_string() && json::truthy(filename) ? filename.get<std::string>() : *sha;
    bundles.push_back(extract::parse_intake_text(*text, note));
  }
  // With no usable items the merge receives an empty list.
  return extract::merge_hint_bundles(bundles);
}

// Aliases come from name, given, surname, place and comune suggestion in that order, trimmed, with
// duplicates dropped; the first becomes canonical. For name "Rossi", surname "Rossi" and place
// "Bari" that gives ["Rossi", "Bari"] with canonical "Rossi". A subject with no non-blank field
// gets no entity, so there can be fewer entities than subjects.
std::vector<AliasEntity> entities_from_plan(const FindPlan& plan) {
  std::vector<AliasEntity> entities;
  for (const FindSubject& subject : plan.subjects) {
    const extract::PersonHint& p = subject.person;
    std::vector<std::string> aliases;
    for (const std::string& value :
         {p.name, p.given, p.surname, p.place, p.comune_suggestion.value_or(std::string())}) {
      const std::string trimmed = text::strip(value);
      if (!trimmed.empty()) add_once(aliases, trimmed);
    }
    if (aliases.empty()) continue;
    entities.push_back(AliasEntity{aliases.front(), aliases, p.birth_year});
  }
  return entities;
}

FindPlan build_find_plan(const Project& project) {
  // The project's own clock dates the plan.
  return plan_from_hints(project.id(), hints_from_project(project), project.clock());
}

FindPlan plan_from_hints(const std::string& project_id, const extract::IntakeHintBundle& bundle,
                         const clock::Clock& clock) {
  FindPlan plan;
  plan.project_id = project_id;
  plan.planned = clock::local_date(clock.now());
  for (const extract::PersonHint& person : bundle.people) plan.subjects.push_back(subject_for(person));
  plan.raw_places = bundle.raw_places;
  plan.raw_years = bundle.raw_years;
  // With no people, all three clarifications are needed and nothing fans out.
  if (plan.subjects.empty()) {
    plan.clarify_needed = {"person", "place", "date"};
    plan.fan_out = false;
  } else {
    // Fan-out starts on and a single unsearchable subject turns it off for the whole plan.
    plan.fan_out = true;
    for (FindSubject& subject : plan.subjects) {
      const extract::PersonHint& p = subject.person;
      // A non-empty comune suggestion wins over the free place, even one of spaces only, which
      // then strips to an empty place.
      const std::string place =
          text::strip(p.comune_suggestion && !p.comune_suggestion->empty() ? *p.comune_suggestion : p.place);
      // Nothing to search on: no links, and no fan-out for the whole plan.
      if (text::strip(p.name).empty() && place.empty() && !p.birth_year && !p.birth_date) {
        // Only the links are cleared; the subject's checklist and next-action card stay.
        subject.open_urls.clear();
        plan.fan_out = false;
        // add_once keeps the list at person, place, date however many subjects are blank.
        for (const char* need : {"person", "place", "date"}) add_once(plan.clarify_needed, need);
      }
    }
  }
  // Computed after the subject loop; entities use only person fields, so cleared links do not
  // affect them.
  plan.entities = entities_from_plan(plan);
  return plan;
}

WrittenPlan write_find_plan(const Project& project) {
  project.require_exists();
  fs::Env& env = project.env();
  const Path playbook = project.path("playbook");
  // The directory must exist before any of the three files is written into it.
  env.create_dirs(playbook);
  FindPlan plan = build_find_plan(project);
  const Path json_path = project.path(FIND_PLAN_JSON);
  const Path md_path = project.path(FIND_MD);
  const Path svg_path = project.path(LINEAGE_SVG);
  // lineage_svg is left unset until the SVG has been written.
  plan.paths = FindPaths{playbook.string(), json_path.string(), md_path.string(), std::nullopt};
  // This first JSON omits lineage_svg; if the SVG write throws, it stays on disk beside FIND.md.
  env.write_atomic(json_path, json::pretty(plan.to_json()) + "\n");
  env.write_atomic(md_path, render_find_markdown(plan));
  write_lineage_svg(env, svg_path, plan);
  plan.paths->lineage_svg = svg_path.string();
  // The JSON is written again so the stored plan names the SVG it now has.
  env.write_atomic(json_path, json::pretty(plan.to_json()) + "\n");
  return WrittenPlan{json_path, md_path, std::move(plan)};
}

std::optional<FindPlan> load_find_plan(const Project& project) {
  const std::optional<std::string> text = project.env().read_file_if_exists(project.path(FIND_PLAN_JSON));
  // A project without a stored plan gives nullopt; a stored file that is not a JSON object throws
  // from from_json.
  if (!text) return std::nullopt;
  return FindPlan::from_json(json::parse(*text));
}

}  // namespace mirn::find
