// The family site's login gate: an Access application of the hosting
// provider on the site's host whose policy lets in only invited addresses.
// Plans it, creates or updates it through the provider's API, reads whether
// a site is gated, keeps the invite list in share/ACCESS-EMAILS.md, and
// checks that publishing credentials are in place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/project.h"

namespace mirn::share {

inline constexpr std::string_view ACCESS_EMAILS_NAME = "ACCESS-EMAILS.md";

struct AccessPlan {
  std::string pages_project;
  std::string domain;
  std::vector<std::string> emails;
  Json app_body;
  std::string mcp_hint;
};

// Trimmed, lower-cased, each once in first-seen order. InvalidValueError for
// an address without "@" and for an empty list.
std::vector<std::string> normalize_emails(const std::vector<std::string>& raw);

AccessPlan build_access_plan(std::string_view pages_project, const std::vector<std::string>& emails,
                             const std::optional<std::string>& app_name = std::nullopt);

// The raw addresses of an invite file: comments, tables and bold marks read through.
std::vector<std::string> load_emails_file(fs::Env& env, const fs::Path& path);

fs::Path access_emails_path(const Project& project);
fs::Path save_access_emails(const Project& project, const std::vector<std::string>& emails,
                            const std::optional<std::string>& pages_project = std::nullopt);
// Empty when the file is missing; the valid entries alone when the list is refused.
std::vector<std::string> load_project_access_emails(const Project& project);

struct Credentials {
  std::optional<std::string> account_id;
  std::optional<std::string> api_token;
};
// Explicit values first, else the environment; empty counts as missing.
Credentials resolve_credentials(const Credentials& given = {});

Json access_status(std::string_view pages_project, const Credentials& given = {}, const Project* project = nullptr);
// The status when the site is gated; InvalidValueError "Family publish blocked: …" otherwise.
Json require_family_access(std::string_view pages_project, const Credentials& given = {});
Json apply_access_plan(const AccessPlan& plan, const Credentials& given = {}, bool dry_run = false,
                       const Project* project = nullptr);
Json cloudflare_preflight();

// The API request behind the calls, exposed for tests of its error order.
Json cf_request(std::string_view method, std::string_view path, const std::string& token, const Json* body = nullptr,
                long timeout_seconds = 60);

}  // namespace mirn::share
