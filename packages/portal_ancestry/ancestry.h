// The Ancestry-class research assist: cassette runs only, one candidate
// residence packet per run, and no output into anything that looks like a
// training or corpus folder.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/json.h"
#include "common/project.h"
#include "playbook/tasks.h"

namespace mirn::portal {

inline constexpr std::string_view ANCESTRY_PACKAGE = "portal_ancestry";
inline constexpr std::array<std::string_view, 3> FORBIDDEN_PATH_TOKENS = {"train", "corpus", "finetune"};
inline constexpr bool NO_TRAIN_ON_CONTENT = true;

class TrainingPathRefusalError : public InvalidValueError {
 public:
  using InvalidValueError::InvalidValueError;
};

// The first token, in the order above, inside any lower-cased segment.
std::optional<std::string_view> path_contains_forbidden_token(const std::filesystem::path& path);
// The path with "~" expanded; TrainingPathRefusalError when it names a token.
std::filesystem::path assert_safe_output_path(const std::filesystem::path& path);

std::vector<Json> load_ancestry_hits(fs::Env& env);

Json build_cassette_packet(const Project& project, const std::string& task_id, const Json& query,
                           const std::vector<std::string>& person_refs,
                           const std::optional<std::string>& packet_id = std::nullopt,
                           const std::optional<Json>& hit = std::nullopt);

// Written atomically into the output folder, which must lie in the project.
std::filesystem::path write_cassette_evidence(
    const Project& project, const std::string& task_id, const Json& query, const std::vector<std::string>& person_refs,
    const std::string& output_dir = std::string(playbook::DEFAULT_OUTPUT_DIR));

struct AncestryRun {
  std::optional<playbook::Task> task;
  std::optional<std::filesystem::path> task_path;  // replaces `task`
  std::optional<Json> query;
  std::optional<std::vector<std::string>> person_refs;
  std::optional<std::string> output_dir;
};

Json run_ancestry_cassette(const Project& project, const AncestryRun& run);
// "unsupported mode 'live'; allowed: ['cassette']" for any other mode.
Json run_ancestry(const Project& project, std::string_view mode, AncestryRun run);

}  // namespace mirn::portal
