// Arbitrary JSON as triage facts, as the previous plan and as the find plan,
// through the build, the carry-over of statuses and the rendering: nothing
// fails, the plan file stays ASCII and every recorded status survives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "citizenship/markdown.h"
#include "citizenship/plan.h"
#include "citizenship/plan_files.h"
#include "citizenship/status.h"
#include "common/fs.h"
#include "common/project.h"
#include "run_temp_dir.h"

namespace {

using mirn::Json;

// One project for the whole run; building reads nothing but its marker.
const mirn::Project& project() {
  static const mirn::fuzzing::RunTempDir dir("plan");
  static const mirn::Vault vault = [] {
    mirn::fs::Env::posix().create_dirs(dir.path() / "p");
    mirn::fs::Env::posix().write_atomic(dir.path() / "p" / "vault.json", "{}\n");
    return mirn::Vault(dir.path());
  }();
  static const mirn::Project p = vault.project("p");
  return p;
}

Json parsed(std::string_view text) {
  Json value;
  if (!mirn::json::try_parse(text, &value)) return nullptr;
  return value;
}

void check_markdown(const std::string& md) {
  if (!md.ends_with("citizenship docs.\n")) std::abort();
}

}  // namespace

// Input: facts, previous plan and find plan, separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\0');
  const std::size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  const Json facts = parsed(input.substr(0, first));
  const Json previous = first == std::string_view::npos ? Json() : parsed(input.substr(first + 1, second - first - 1));
  const Json find_plan = second == std::string_view::npos ? Json() : parsed(input.substr(second + 1));

  // The plan without facts is the same every time: built once.
  static const Json kPlainPlan = mirn::citizenship::build_citizenship_plan(project());
  Json plan = facts.is_object() ? mirn::citizenship::build_citizenship_plan(
                                      project(), {.facts = mirn::citizenship::TriageFacts::from_json(facts)})
                                : kPlainPlan;
  if (find_plan.is_object()) plan["find_context"] = mirn::citizenship::find_context_of(find_plan);
  if (previous.is_object()) {
    const Json& old_context = mirn::json::member(previous, "find_context");
    if (!plan.contains("find_context") && mirn::json::truthy(old_context)) plan["find_context"] = old_context;
    check_markdown(mirn::citizenship::render_citizenship_markdown(previous));
    check_markdown(
        mirn::citizenship::render_citizenship_markdown(mirn::citizenship::apply_statuses_to_documents(previous)));
  }
  plan = mirn::citizenship::preserve_document_status(std::move(plan), previous);
  if (const Json& recorded = mirn::json::member(previous, "document_status"); recorded.is_object()) {
    for (const auto& [doc_id, entry] : recorded.items()) {
      if ((entry.is_object() || entry.is_string()) && !plan["document_status"].contains(doc_id)) std::abort();
    }
  }
  for (const unsigned char c : mirn::citizenship::plan_file_text(plan)) {
    if (c > 127) std::abort();
  }
  check_markdown(mirn::citizenship::render_citizenship_markdown(plan));
  return 0;
}
