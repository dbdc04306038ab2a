// Reading a task back from its task.json, for the portal adapters.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/fs.h"
#include "common/json.h"
#include "playbook/tasks.h"

namespace mirn::playbook {

// A budget value: a JSON integer, an integral number or a text of a whole
// number; anything else (true, 5.5, null, "x") is InvalidValueError naming
// the key. Absent: the default.
long long budget_value(const Json& budget, std::string_view key, long long fallback);

// The task of a task.json object. Its `portal` (default_portal when absent)
// must be `portal`: "task portal must be fs, got 'antenati'". `origin` names
// the file in "task file has no task_id: {origin}".
Task task_from_json(const Json& value, std::string_view portal, const std::optional<std::string>& default_portal,
                    const std::string& origin);

// The file must be a regular file ("task file not found: {path}") holding a
// JSON object ("task must be a dict, Task, or path to task.json").
Task read_task_file(fs::Env& env, const std::filesystem::path& path, std::string_view portal,
                    const std::optional<std::string>& default_portal = std::nullopt);

}  // namespace mirn::playbook
