// A task.json of any shape is read into a task or refused with a typed
// failure; a task read back has an id and at least one person reference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/errors.h"
#include "common/json.h"
#include "playbook/task_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mirn::Json value;
  if (!mirn::json::try_parse(std::string(reinterpret_cast<const char*>(data), size), &value)) return 0;
  try {
    const mirn::playbook::Task task = mirn::playbook::task_from_json(value, "fs", std::nullopt, "fuzz");
    if (task.task_id.empty() || task.person_refs.empty() || task.portal != "fs") std::abort();
  } catch (const mirn::Error&) {
  }
  return 0;
}
