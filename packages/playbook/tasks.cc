// The era-ladder planner and the task files.
#include "playbook/tasks.h"

#include <algorithm>
#include <array>

#include "common/clock.h"
#include "common/errors.h"
#include "common/ids.h"
#include "common/text.h"
#include "extract/comune.h"
#include "extract/find_links.h"
#include "find/plan.h"

namespace mirn::playbook {
namespace {

// Ladder order: allowed_portals keeps it, so each person's tasks come out fs, antenati, ancestry,
// htr whatever order a caller asks in.
constexpr std::array<std::string_view, 4> kPortals = {"fs", "antenati", "ancestry", "htr"};

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The portals to plan, always in ladder order.
std::vector<std::string_view> allowed_portals(const std::optional<std::vector<std::string>>& requested) {
  std::vector<std::string_view> allowed;
  // A request of exactly one name, cassette or cassettes, counts as no request. Names outside
  // kPortals are dropped, and the scan walks kPortals, so {"htr", "fs"} yields fs, htr.
  if (requested && !(requested->size() == 1 && ((*requested)[0] == "cassette" || (*requested)[0] == "cassettes"))) {
    for (std::string_view portal : kPortals) {
      if (std::find(requested->begin(), requested->end(), portal) != requested->end()) allowed.push_back(portal);
    }
  }
  // When nothing usable was requested (no list, the cassette alias, or only unknown names), all
  // four portals are planned.
  if (allowed.empty()) allowed.assign(kPortals.begin(), kPortals.end());
  return allowed;
}

// Three sources in turn: the first people of gedcom/truth.ged, then the intake hints, then one
// placeholder person, so planning always has someone. Only hint errors are swallowed here; a
// failing tree scrape propagates.
std::vector<PlanningPerson> people_of(const Project& project) {
  const fs::Path tree = project.path("gedcom/truth.ged");
  if (project.env().is_regular_file(tree)) {
    std::vector<PlanningPerson> people = scrape_tree_file(project.env(), tree);
    if (!people.empty()) return people;
  }
  try {
    std::vector<PlanningPerson> people = people_from_hints_for_playbook(find::hints_from_project(project));
    if (!people.empty()) return people;
  } catch (const Error&) {
    // The hint fallback is a soft source: an unreadable intake plans the placeholder.
  }
  return {PlanningPerson{.xref = "@UNKNOWN@", .name = "Unknown"}};
}

// The official name of the place's comune, else the typed text: a soft
// suggestion that is never merged anywhere.
std::string comune_suggestion(const std::string& place) {
  // Only the text before the first comma is looked up, trimmed: "Bari, Puglia" looks up "Bari".
  // Without a comma, find gives npos and substr keeps the whole text.
  std::string head = text::trim(std::string_view(place).substr(0, place.find(',')));
  try {
    return extract::resolve_comune(head).nome;
  } catch (const Error&) {
    // A failed lookup yields the trimmed head instead of an error.
    return head;
  }
}

Json links_json(const std::vector<extract::ResearchLink>& links) {
  Json out = Json::array();
  for (const extract::ResearchLink& link : links) out.push_back(link.to_json());
  return out;
}

template <typename Pred>
std::vector<extract::ResearchLink> links_where(const std::vector<extract::ResearchLink>& links, Pred pred) {
  std::vector<extract::ResearchLink> out;
  std::copy_if(links.begin(), links.end(), std::back_inserter(out), pred);
  return out;
}

// The short portal name in task ids: task_fs_, task_ant_, task_anc_, task_htr_.
std::string_view task_tag(std::string_view portal) {
  if (portal == "antenati") return "ant";
  if (portal == "ancestry") return "anc";
  return portal;
}

// Each call draws a fresh id under the task_<tag>_ prefix, so the same person and portal planned
// twice get different ids. The task refers only to this person and keeps the default output_dir.
Task make_task(std::string_view portal, const PlanningPerson& person, Json query, const TaskBudget& budget) {
  Task task;
  task.task_id = ids::short_id("task_" + std::string(task_tag(portal)) + "_", 8);
  task.portal = std::string(portal);
  task.query = std::move(query);
  task.person_refs = {person.xref};
  task.budget = budget;
  return task;
}

}  // namespace

Json TaskBudget::to_json() const { return Json{{"max_requests", max_requests}, {"max_minutes", max_minutes}}; }

Json Task::to_json() const {
  return Json{{"task_id", task_id},         {"portal", portal},           {"query", query},
              {"person_refs", person_refs}, {"budget", budget.to_json()}, {"output_dir", output_dir}};
}

Json task_to_dict(const Task& task) { return task.to_json(); }

// Hint i becomes xref @HINT{i+1}@, so the first hint is @HINT1@. The place prefers a non-empty
// comune suggestion over the typed place. A missing birth year or date becomes the empty string
// that plan_tasks treats as absent.
std::vector<PlanningPerson> people_from_hints_for_playbook(const extract::IntakeHintBundle& bundle) {
  std::vector<PlanningPerson> people;
  for (std::size_t i = 0; i < bundle.people.size(); ++i) {
    const extract::PersonHint& hint = bundle.people[i];
    people.push_back(PlanningPerson{
        .xref = "@HINT" + std::to_string(i + 1) + "@",
        .name = hint.name,
        .given = hint.given,
        .surname = hint.surname,
        .place = hint.comune_suggestion && !hint.comune_suggestion->empty() ? *hint.comune_suggestion : hint.place,
        .birth_year = hint.birth_year ? std::to_string(*hint.birth_year) : "",
        .birth_date = hint.birth_date.value_or(""),
    });
  }
  return people;
}

std::vector<Task> plan_tasks(const Project& project, const std::optional<std::vector<std::string>>& portals) {
  project.require_exists();
  const std::vector<std::string_view> allowed = allowed_portals(portals);
  const auto allows = [&](std::string_view portal) {
    return std::find(allowed.begin(), allowed.end(), portal) != allowed.end();
  };
  const std::vector<PlanningPerson> people = people_of(project);
  const TaskBudget budget;
  std::vector<Task> tasks;
  for (std::size_t i = 0; i < people.size() && i < MAX_PEOPLE; ++i) {
    const PlanningPerson& person = people[i];
    const std::string& place = person.place;
    // Null rather than an empty string when no place is known, so the query carries null and the
    // hint below gets no suggestion.
    const Json suggestion = place.empty() ? Json(nullptr) : Json(comune_suggestion(place));
    const std::string name = person.name.empty() ? "Unknown" : person.name;
    // Nine digits at most keeps std::stoll from overflowing: "1890" becomes the integer 1890,
    // while "c1890" or "" becomes null.
    const Json year = all_digits(person.birth_year) && person.birth_year.size() < 10
                          ? Json(std::stoll(person.birth_year))
                          : Json(nullptr);

    std::vector<extract::ResearchLink> links;
    // Links are best effort: any Error while building the hint or its URLs leaves an empty list,
    // and the tasks are still planned.
    try {
      const std::vector<std::string> words = text::split_ws(name);
      extract::PersonHint hint;
      hint.name = name;
      // Without a surname, the last whitespace word of the name stands in: "Rosa Rossi" gives
      // "Rossi". A name with no words gives an empty surname.
      hint.surname = !person.surname.empty() ? person.surname : (words.empty() ? "" : words.back());
      hint.given = person.given;
      hint.place = place;
      if (suggestion.is_string()) hint.comune_suggestion = suggestion.get<std::string>();
      if (year.is_number_integer()) hint.birth_year = year.get<long long>();
      if (!person.birth_date.empty()) hint.birth_date = person.birth_date;
      links = extract::open_urls_for_hint(hint);
    } catch (const Error&) {
      links.clear();
    }

    // Every person gets an fs task when fs is allowed, and it carries all of the person's links.
    if (allows("fs")) {
      tasks.push_back(make_task("fs", person,
                                Json{{"name", name},
                                     {"place_hint", place},
                                     {"comune_suggestion", suggestion},
                                     {"birth_year", year},
                                     {"ladder", "civil_index"},
                                     {"open_urls", links_json(links)}},
                                budget));
    }
    // An antenati task needs a place or a numeric birth year; a person with neither gets none.
    if (allows("antenati") && (!place.empty() || !year.is_null())) {
      std::vector<extract::ResearchLink> civil =
          links_where(links, [](const extract::ResearchLink& l) { return l.ladder == "stato_civile"; });
      // With no stato_civile link, the first link overall is passed on, so the task still opens
      // something whenever any link exists.
      if (civil.empty() && !links.empty()) civil.push_back(links.front());
      tasks.push_back(make_task("antenati", person,
                                Json{{"name", name},
                                     {"place", place},
                                     {"comune_suggestion", suggestion},
                                     {"birth_year", year},
                                     {"ladder", "stato_civile"},
                                     {"iiif_local_only", true},
                                     {"open_urls", links_json(civil)}},
                                budget));
    }
    if (allows("ancestry")) {
      // Only links whose ladder begins with "us" go to the ancestry task, so its list may be
      // empty.
      const std::vector<extract::ResearchLink> us =
          links_where(links, [](const extract::ResearchLink& l) { return l.ladder.starts_with("us"); });
      tasks.push_back(make_task("ancestry", person,
                                Json{{"name", name},
                                     {"place_hint", place},
                                     {"birth_year", year},
                                     {"ladder", "us_census_staging"},
                                     {"no_train", true},
                                     {"open_urls", links_json(us)}},
                                budget));
    }
    if (allows("htr")) {
      tasks.push_back(
          make_task("htr", person, Json{{"name", name}, {"ladder", "act_image_htr"}, {"no_llm_nas", true}}, budget));
    }
  }
  return tasks;
}

TaskFiles::TaskFiles(const Project& project, const std::vector<Task>& tasks)
    : project_(project.require_exists()), dir_(project.path(TASKS_DIR)) {
  fs::Env& env = project.env();
  env.create_dirs(dir_);
  for (const Task& task : tasks) {
    fs::Path path = dir_ / (task.task_id + ".json");
    json::write_file(env, path, task.to_json());
    // Each file gets its Undo right after it is written. A throw later in the loop therefore takes
    // back the files already written.
    undo_.emplace_back(env, path, std::nullopt);
    written_.push_back(std::move(path));
    ids_.push_back(task.task_id);
  }
}

std::vector<std::filesystem::path> TaskFiles::commit() {
  const fs::Path manifest = dir_ / "manifest.json";
  project_.remove_stale_temps_of(manifest);
  // The manifest lists the ids of exactly the tasks this object wrote, in input order, with
  // today's local date from the project's clock.
  json::write_file(
      project_.env(), manifest,
      Json{{"project_id", project_.id()}, {"planned", clock::local_date(project_.clock().now())}, {"task_ids", ids_}});
  // Released only after the manifest write succeeds; if that write throws, the task files are
  // still taken back.
  for (fs::Undo& undo : undo_) undo.release();
  return written_;
}

std::vector<std::filesystem::path> write_task_files(const Project& project, const std::vector<Task>& tasks) {
  return TaskFiles(project, tasks).commit();
}

}  // namespace mirn::playbook
