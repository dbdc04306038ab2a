// Research tasks: a tree (or the project's intake hints) becomes at most
// five people times one rung of the Italian research ladder per portal. A
// task is the task.json hand-over that the portal adapters read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "common/json.h"
#include "common/project.h"
#include "extract/hints.h"

namespace mirn::playbook {

inline constexpr std::string_view PACKAGE = "playbook";
inline constexpr std::string_view TASKS_DIR = "playbook/tasks";
inline constexpr std::string_view DEFAULT_OUTPUT_DIR = "inbox/evidence";
// People beyond this many get no tasks.
inline constexpr std::size_t MAX_PEOPLE = 5;

struct TaskBudget {
  long long max_requests = 5;
  long long max_minutes = 10;

  Json to_json() const;
};

struct Task {
  std::string task_id;
  std::string portal;  // fs, antenati, ancestry or htr
  Json query = Json::object();
  std::vector<std::string> person_refs;
  TaskBudget budget;
  std::string output_dir = std::string(DEFAULT_OUTPUT_DIR);

  Json to_json() const;
};

Json task_to_dict(const Task& task);

// A person as the planner sees it; birth_year is digits or empty.
struct PlanningPerson {
  std::string xref;
  std::string name;
  std::string given;
  std::string surname;
  std::string place;
  std::string birth_year;
  std::string birth_date;
};

// At most `limit` people scraped line-wise from a tree's text (not the GEDCOM
// model): reading stops at the next person line, so a huge tree costs what a
// small one does. Text that is not UTF-8 is read with U+FFFD.
std::vector<PlanningPerson> scrape_tree_people(std::string_view text, std::size_t limit = MAX_PEOPLE);
// The same, reading the file only as far as it needs.
std::vector<PlanningPerson> scrape_tree_file(fs::Env& env, const std::filesystem::path& path,
                                             std::size_t limit = MAX_PEOPLE);

std::vector<PlanningPerson> people_from_hints_for_playbook(const extract::IntakeHintBundle& bundle);

// The era-ladder plan; NotFoundError for a missing project. Failures of the
// hint fallback, the link builder and the comune lookup are swallowed.
std::vector<Task> plan_tasks(const Project& project, const std::optional<std::vector<std::string>>& portals = {});

// The task files of one run, written at once and taken back out again unless
// commit() writes the manifest of exactly these tasks, last: a run that fails
// before then leaves playbook/tasks/ as it was.
class TaskFiles {
 public:
  TaskFiles(const Project& project, const std::vector<Task>& tasks);
  std::vector<std::filesystem::path> commit();

 private:
  const Project& project_;
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> written_;
  std::vector<fs::Undo> undo_;
  Json ids_ = Json::array();
};

// One file per task in playbook/tasks/, then the manifest of exactly these.
std::vector<std::filesystem::path> write_task_files(const Project& project, const std::vector<Task>& tasks);

struct CassetteResult {
  std::string task_id;
  std::string portal;
  std::filesystem::path packet_path;
};

// A synthetic candidate packet for one task, stored through the human gate.
std::filesystem::path write_cassette_packet(const Project& project, const Task& task);

// Plans the tasks first when none are given; writes the task files, one
// packet per task, then the manifest. A failure takes back every file the
// run wrote, so that a failed run leaves the project as it was.
std::vector<CassetteResult> run_cassettes(const Project& project, const std::optional<std::vector<Task>>& tasks = {});

}  // namespace mirn::playbook
