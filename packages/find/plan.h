// The find plan: a project's typed and dictated intake notes turned into an
// operator's research plan, one subject per hinted person with its comune
// prior, research ladder, checklist and next-action card. Written as
// playbook/find-plan.json, playbook/FIND.md and playbook/lineage.svg; it
// never writes the tree and every suggestion is "TENTATIVE".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "common/project.h"
#include "extract/find_links.h"
#include "extract/hints.h"

namespace mirn::find {

using Path = std::filesystem::path;

inline constexpr const char* FIND_PLAN_JSON = "playbook/find-plan.json";
inline constexpr const char* FIND_MD = "playbook/FIND.md";
inline constexpr const char* LINEAGE_SVG = "playbook/lineage.svg";
inline constexpr const char* FIND_PLAN_NOTE =
    "Find plan from intake text. Open URLs in a browser; save acts to vault; approve only via truth approve / "
    "desktop Approve.";

struct FindSubject {
  extract::PersonHint person;
  std::optional<extract::PlaceSoftPrior> place_soft_prior;
  std::vector<extract::ResearchLink> open_urls;
  std::vector<extract::ChecklistStep> checklist;
  extract::NextActionCard next_action;

  Json to_json() const;
};

// One entity per subject with aliases, for readers that match names.
struct AliasEntity {
  std::string canonical;
  std::vector<std::string> aliases;
  std::optional<long long> birth_year;

  Json to_json() const;
};

struct FindPaths {
  std::string playbook_dir, find_plan_json, find_md;
  std::optional<std::string> lineage_svg;

  Json to_json() const;
};

struct FindPlan {
  int schema_version = 1;
  std::string project_id;
  std::string planned;  // local date
  std::vector<FindSubject> subjects;
  std::vector<std::string> raw_places;
  std::vector<long long> raw_years;
  std::vector<std::string> clarify_needed;  // of "person", "place", "date"
  bool fan_out = false;
  std::vector<AliasEntity> entities;
  std::optional<FindPaths> paths;

  // The next-action card of the last subject.
  const extract::NextActionCard* next_action() const;
  Json to_json() const;
  // Reads a stored plan back (later readers: checklist, assistant, playbook);
  // InvalidValueError for a document that is not a plan object.
  static FindPlan from_json(const Json& value);
};

// Every text-like intake item ("text", "oral", "doc") parsed and merged. Items
// whose hash is not 64 lower-case hex digits, or whose blob is missing or has
// no extension, are skipped. NotFoundError for a missing project,
// InvalidValueError for a malformed manifest.
extract::IntakeHintBundle hints_from_project(const Project& project);

FindPlan build_find_plan(const Project& project);
// The plan of these hints, dated today by the clock.
FindPlan plan_from_hints(const std::string& project_id, const extract::IntakeHintBundle& bundle,
                         const clock::Clock& clock);
std::vector<AliasEntity> entities_from_plan(const FindPlan& plan);
std::string render_find_markdown(const FindPlan& plan);

struct WrittenPlan {
  Path json_path;
  Path markdown_path;
  FindPlan plan;  // with its paths
};
// Writes find-plan.json, FIND.md and lineage.svg (each whole, atomically).
WrittenPlan write_find_plan(const Project& project);

// The stored plan of a project, or nullopt when it has none.
std::optional<FindPlan> load_find_plan(const Project& project);

}  // namespace mirn::find
