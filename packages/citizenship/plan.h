// The citizenship checklist: what the operator knows about a family turned
// into a document plan for one project, written as playbook/citizenship-plan.json
// for programs and playbook/CITIZENSHIP.md for people. Advice only: the plan
// is TENTATIVE, never touches the approved tree and never files anything.
#pragma once

#include <optional>
#include <string>

#include "citizenship/facts.h"
#include "citizenship/plan_files.h"
#include "citizenship/tables.h"
#include "common/json.h"
#include "common/project.h"

namespace mirn::citizenship {

struct PlanOptions {
  std::optional<PathwayId> pathway;  // the operator's override of the triage
  std::optional<TriageFacts> facts;  // none: every fact unknown
  bool from_find = false;            // attach the find plan's subjects
  std::string auth_country;          // the issuing country, "" for none
  std::optional<AuthRegime> auth_regime;
};

// The soft context of a find plan object: {planned, subject_count, subjects,
// note}, each subject {name, place, birth_year, birth_date}.
Json find_context_of(const Json& find_plan);
// The context of the project's find plan; nullopt when there is no find plan
// that holds an object. InvalidValueError for one whose bytes are not UTF-8.
std::optional<Json> read_find_context(const Project& project);

// The plan object, statuses empty; writes nothing. NotFoundError for a
// missing project.
Json build_citizenship_plan(const Project& project, const PlanOptions& options = {});

struct WrittenChecklist {
  fs::Path plan_json;
  fs::Path markdown;
  Json plan;
  // The file name that a previous plan file which could not be read as a plan
  // was kept under, beside the new one.
  std::optional<std::string> kept_as;
};

// Builds the plan, carries the recorded statuses over from the plan file and
// writes both files. A previous plan file that is not a JSON object is
// renamed aside (kept_as), never overwritten; one whose bytes are not UTF-8
// refuses the build (InvalidValueError) and nothing is written.
WrittenChecklist write_citizenship_checklist(const Project& project, const PlanOptions& options = {});

}  // namespace mirn::citizenship
