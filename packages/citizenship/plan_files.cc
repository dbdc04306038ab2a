/*
 * Finds where a project's plan files live, reads a previous plan file as checked UTF-8, and writes
 * the new plan and its markdown. PlanFiles writes both texts to temporary files in the playbook
 * folder when it is built. commit then moves them over their targets, the plan file first, and
 * puts the old plan file back if a later step throws.
 */
#include "citizenship/plan_files.h"

#include "citizenship/fill.h"
#include "citizenship/markdown.h"
#include "citizenship/tables.h"
#include "common/errors.h"
#include "common/text.h"

namespace mirn::citizenship {
namespace {

// The prefix of Env::write_atomic, so that a temporary file left by a crash
// looks the same whoever left it.
std::string temp_prefix(const fs::Path& target) { return "." + target.filename().string() + ".tmp-"; }

}  // namespace

Json PlanPaths::to_json() const {
  Json out = Json::object();
  out["playbook_dir"] = playbook_dir.string();
  out["citizenship_plan_json"] = plan_json.string();
  out["citizenship_md"] = markdown.string();
  return out;
}

// require_exists runs first, so a missing project fails before any path is formed.
PlanPaths plan_paths(const Project& project) {
  project.require_exists();
  const fs::Path dir = project.path(PLAYBOOK_DIR);
  return {dir, dir / PLAN_NAME, dir / MD_NAME};
}

std::optional<std::string> read_utf8_if_exists(fs::Env& env, const fs::Path& path) {
  std::optional<std::string> bytes = env.read_file_if_exists(path);
  // A missing file passes through as nullopt; only bytes that are present are checked.
  if (bytes && !text::is_valid_utf8(*bytes)) {
    throw InvalidValueError(fill(NOT_UTF8, {{"path", path.string()}, {"detail", text::describe_invalid_utf8(*bytes)}}));
  }
  return bytes;
}

std::optional<Json> parse_object(std::string_view text) {
  Json value;
  // A text that does not parse and a value that is not an object both give nullopt.
  if (!json::try_parse(text, &value) || !value.is_object()) return std::nullopt;
  return value;
}

std::string plan_file_text(const Json& plan) { return json::pretty(plan) + "\n"; }

PlanFiles::PlanFiles(fs::Env& env, const PlanPaths& paths, const Json& plan)
    : env_(env),
      paths_(paths),
      json_(env, paths.playbook_dir, temp_prefix(paths.plan_json)),
      markdown_(env, paths.playbook_dir, temp_prefix(paths.markdown)) {
  // Rendering happens here, before commit, so a failure while writing or rendering leaves both
  // targets untouched.
  json_.write(plan_file_text(plan));
  markdown_.write(render_citizenship_markdown(plan));
}

void PlanFiles::commit(std::optional<std::string> previous_json) {
  // plan_undo restores previous_json at the plan path, or removes the file when it is nullopt,
  // unless released; a failure while committing the markdown therefore rolls the plan file back.
  // Release happens only after both commits succeed.
  fs::Undo plan_undo(env_, paths_.plan_json, std::move(previous_json));
  json_.commit(paths_.plan_json);
  markdown_.commit(paths_.markdown);
  plan_undo.release();
}

}  // namespace mirn::citizenship
