// Publishing the family site: share/dist, scanned or rebuilt, uploaded with
// the hosting provider's tool, the last upload recorded in
// share/last_deploy.json. A family site goes out only behind its login gate.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/project.h"

namespace mirn::share {

inline constexpr std::string_view LAST_DEPLOY_REL = "share/last_deploy.json";

struct DeployResult {
  std::string project_name;
  fs::Path dist_dir;
  std::string url;
  bool dry_run = false;
  std::vector<std::string> command;
  std::string stdout_text;  // the tool's standard output, then its standard error
  std::string built_mode;   // the mode the uploaded site was built in
};

Json deploy_result_dict(const DeployResult& result);

// A setting of data/hosting.json, overridden by the named variable when set.
std::string hosting_setting(const char* variable, std::string_view key);

// The site name: the given one, else MIRN_PAGES_PROJECT, else
// "mirn-" and a slug of the project id, trimmed and checked.
std::string resolve_pages_project(const std::optional<std::string>& name, std::string_view project_id);
// InvalidValueError unless the trimmed name is fit for a host and an argument.
void check_pages_project(std::string_view name);
std::string pages_host(std::string_view name);
std::string pages_url(std::string_view name);

// The tool's command prefix: MIRN_WRANGLER, else wrangler on PATH, else
// npx --no wrangler (an installed copy only).
std::vector<std::string> wrangler_prefix();
// The environment the tool runs with: the engine's without its secrets.
std::vector<std::pair<std::string, std::optional<std::string>>> tool_env_changes();

struct DeployOptions {
  std::optional<std::string> pages_project;
  std::string mode = "family";
  bool rebuild = true;
  bool dry_run = false;
  bool allow_ungated = false;
};

DeployResult deploy_share(const Project& project, const DeployOptions& options);

}  // namespace mirn::share
