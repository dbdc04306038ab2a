/*
 * Turns a JSON task record into a Task for one expected portal and fills defaults for missing
 * parts. read_task_file refuses anything that is not a regular file, parses it, and passes it to
 * task_from_json. That function checks the portal, requires a non-empty task_id, keeps an object
 * query and the string person refs, and reads each budget limit through budget_value. A budget
 * limit may be written as an integer, an integral float or a digit string; any other value present
 * under the key throws InvalidValueError.
 */
#include "playbook/task_file.h"

#include <charconv>
#include <cmath>

#include "common/errors.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::playbook {
namespace {

// 3.0 gives 3 and 2.5 gives nullopt, and the 9e18 bound keeps the cast inside long long. A string
// is stripped and may carry one leading plus, so " +7 " gives 7.
std::optional<long long> whole_number(const Json& value) {
  if (value.is_number_integer()) return value.get<long long>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18) return static_cast<long long>(d);
    return std::nullopt;
  }
  if (value.is_string()) {
    const std::string s = text::strip(value.get_ref<const std::string&>());
    const char* first = s.data();
    if (!s.empty() && s.front() == '+') ++first;
    long long out = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), out);
    // Requiring end at the string's end refuses partial numbers such as "7 days".
    if (!s.empty() && ec == std::errc() && end == s.data() + s.size()) return out;
  }
  return std::nullopt;
}

}  // namespace

long long budget_value(const Json& budget, std::string_view key, long long fallback) {
  // An absent key or a budget that is not an object gets the fallback. A present key holding null
  // or text such as "ten" throws instead.
  if (!budget.is_object() || !budget.contains(key)) return fallback;
  const Json& value = json::member(budget, key);
  if (const std::optional<long long> n = whole_number(value)) return *n;
  throw InvalidValueError("task budget " + std::string(key) + " must be a whole number, got " + literal(value));
}

Task task_from_json(const Json& value, std::string_view portal, const std::optional<std::string>& default_portal,
                    const std::string& origin) {
  if (!value.is_object()) throw InvalidValueError("task must be a dict, Task, or path to task.json");
  const Json& portal_value = json::member(value, "portal");
  Json shown = portal_value;
  // A null portal borrows default_portal only for this comparison and the error text. The task's
  // portal is always set to the expected one.
  if (portal_value.is_null() && default_portal) shown = *default_portal;
  if (!(shown.is_string() && shown.get<std::string>() == portal)) {
    throw InvalidValueError("task portal must be " + std::string(portal) + ", got " + literal(shown));
  }
  Task task;
  task.portal = std::string(portal);
  const Json& id = json::member(value, "task_id");
  if (!id.is_string() || id.get<std::string>().empty()) throw InvalidValueError("task file has no task_id: " + origin);
  task.task_id = id.get<std::string>();
  if (const Json& query = json::member(value, "query"); query.is_object()) task.query = query;
  for (const Json& ref : json::member(value, "person_refs")) {
    if (ref.is_string()) task.person_refs.push_back(ref.get<std::string>());
  }
  // With no string refs at all, the task gets the single @UNKNOWN@ person.
  if (task.person_refs.empty()) task.person_refs = {"@UNKNOWN@"};
  const Json& budget = json::member(value, "budget");
  // Defaults of 5 requests and 10 minutes, the values the planning tests expect.
  task.budget.max_requests = budget_value(budget, "max_requests", 5);
  task.budget.max_minutes = budget_value(budget, "max_minutes", 10);
  if (const Json& out = json::member(value, "output_dir"); out.is_string()) task.output_dir = out.get<std::string>();
  return task;
}

Task read_task_file(fs::Env& env, const std::filesystem::path& path, std::string_view portal,
                    const std::optional<std::string>& default_portal) {
  // A FIFO or a folder is no task file: never block on one or read it.
  if (!env.is_regular_file(path)) throw NotFoundError("task file not found: " + path.string());
  return task_from_json(json::read_file(env, path), portal, default_portal, path.string());
}

}  // namespace mirn::playbook
