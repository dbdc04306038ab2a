// Where a project's citizenship plan lives and how its two files are read
// and written. The plan file is the only record of how far each document
// has got, so both files are replaced together or not at all.
#pragma once

#include <optional>
#include <string>

#include "common/fs.h"
#include "common/json.h"
#include "common/project.h"

namespace mirn::citizenship {

struct PlanPaths {
  fs::Path playbook_dir;
  fs::Path plan_json;
  fs::Path markdown;

  // {playbook_dir, citizenship_plan_json, citizenship_md}, absolute paths.
  Json to_json() const;
};

// The plan's folder and files; NotFoundError "project not found: <id>"
// first.
PlanPaths plan_paths(const Project& project);

// The bytes of a file, which must be UTF-8: InvalidValueError naming the
// file and the offset of the first bad byte otherwise. IoError when the file
// cannot be read; nullopt when there is nothing at path.
std::optional<std::string> read_utf8_if_exists(fs::Env& env, const fs::Path& path);

// The value of a JSON text, or nullopt when it is not JSON (nesting too deep
// included) or holds no object at the top.
std::optional<Json> parse_object(std::string_view text);

// Both files written to temporary files beside their targets before either
// target is touched.
class PlanFiles {
 public:
  PlanFiles(fs::Env& env, const PlanPaths& paths, const Json& plan);

  // The plan file, then the markdown. A failure on the way puts back what the
  // plan file held before (previous_json; nullopt: no file) and leaves the
  // old markdown.
  void commit(std::optional<std::string> previous_json);

 private:
  fs::Env& env_;
  const PlanPaths& paths_;
  fs::TempFile json_;
  fs::TempFile markdown_;
};

// The plan file's text: the pretty JSON, pure ASCII, and a line feed.
std::string plan_file_text(const Json& plan);

}  // namespace mirn::citizenship
