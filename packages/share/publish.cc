/*
 * Publishes a project's share/dist site by running the hosting tool's pages deploy. deploy_share
 * validates the mode and site name, then either rebuilds the site under a ShareLock or checks an
 * existing dist (leak scan, unscanned files, recorded build mode), applying the family login gate
 * unless the run is a dry run or ungated. It then builds the command from wrangler_prefix and,
 * unless dry-running, runs it with the withheld secrets removed and a timeout from
 * MIRN_WRANGLER_TIMEOUT. A successful upload is recorded in last_deploy.json.
 */
#include "share/publish.h"

#include <algorithm>
#include <cstdlib>

#include "common/errors.h"
#include "common/literal.h"
#include "common/paths.h"
#include "common/process.h"
#include "common/text.h"
#include "share/access.h"
#include "share/leak_scan.h"
#include "share/site.h"

namespace mirn::share {
namespace {

using fs::Path;

// Secrets of the engine's own settings that the tool has no use for.
constexpr const char* kWithheld[] = {"MIRN_PASSPHRASE",
                                     "MIRN_PASSPHRASE_STDIN",
                                     "MIRN_SECRET_VALUE",
                                     "MIRN_SECRET_VALUE_STDIN",
                                     "MIRN_PREBIND_TOKEN",
                                     "MIRN_TEMP_MAIL_JWT",
                                     "MIRN_TEMP_MAIL_SITE_PASSWORD",
                                     "TRANSKRIBUS_API_KEY"};

// Seconds (30 minutes) used when MIRN_WRANGLER_TIMEOUT is unset or blank.
constexpr double kDefaultToolTimeout = 1800;

// An unset variable reads as empty, so callers treat unset and empty alike.
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Lowercases, keeps hyphens and whatever text::is_alnum accepts, and turns every other character
// into a hyphen without collapsing runs: "My Tree!" becomes "my-tree-" and then "my-tree" after
// the trim below.
std::string slug(std::string_view id) {
  std::string out;
  for (const char32_t c : text::decode(text::lower(id))) {
    if (c == U'-' || text::is_alnum(c)) {
      text::append_utf8(out, c);
    } else {
      out += '-';
    }
  }
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "family";
  // For "-ab-", first is 1 and the last non-hyphen is at 2, so substr(1, 2) gives "ab".
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

double tool_timeout() {
  const std::string raw = text::strip(env_text("MIRN_WRANGLER_TIMEOUT"));
  if (raw.empty()) return kDefaultToolTimeout;
  // Only a positive whole number passes: "90" gives 90.0, while "0", "-5" and "1.5" throw.
  const std::optional<long long> seconds = text::parse_int(raw);
  if (!seconds || *seconds <= 0)
    throw InvalidValueError("MIRN_WRANGLER_TIMEOUT must be a whole number of seconds: " + literal(raw));
  return static_cast<double>(*seconds);
}

// The mode share/dist was built in; anything unreadable counts as family,
// the mode that needs the gate.
std::string built_mode(fs::Env& env, const Path& dist) {
  // A missing build.json, bad JSON or a missing field raises Error and falls through to "family";
  // only an exact "public" counts as public.
  try {
    const Json record = json::read_file(env, dist / "build.json");
    if (json::get_text(record, "mode") == std::optional<std::string>("public")) return "public";
  } catch (const Error&) {
  }
  return "family";
}

// Every file of a site that is uploaded without a rebuild must be one the
// scan reads, the header rules, or an unchanged file of the shipped viewer.
void check_unscanned(fs::Env& env, const Path& dist) {
  // Iterative depth-first walk with a stack of relative directories; "" stands for dist itself.
  // Sorting makes the first offending file reported the same on every run.
  const std::optional<Path> viewer = paths::package_data("share", "vendor/topola");
  const std::string viewer_rel = std::string(SITE_TOPOLA);
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string rel_dir = pending.back();
    pending.pop_back();
    std::vector<std::string> names = env.list_dir(rel_dir.empty() ? dist : dist / rel_dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string rel = rel_dir;
      if (!rel.empty()) rel += '/';
      rel += name;
      const fs::FileStat st = env.stat(dist / rel, false);
      if (st.type == fs::FileType::kDirectory) {
        pending.push_back(rel);
        continue;
      }
      // Anything that is neither a directory nor a regular file stays not ok and is rejected.
      bool ok = false;
      if (st.type == fs::FileType::kRegular) {
        if (is_scanned_name(name) || rel == "_headers") {
          ok = true;
        } else if (viewer && rel.starts_with(viewer_rel)) {
          const Path shipped = *viewer / rel.substr(viewer_rel.size());
          ok = env.stat(shipped, false).type == fs::FileType::kRegular &&
               env.read_file(shipped) == env.read_file(dist / rel);
        }
      }
      if (!ok) {
        throw InvalidValueError("share dist holds a file the privacy scan cannot read: " + rel +
                                "; rebuild or remove it");
      }
    }
  }
}

// Called only after a successful upload; the atomic write keeps readers from seeing a half-written
// record.
void write_last_deploy(const Project& project, const DeployResult& result) {
  Json record = Json::object();
  record["project_id"] = project.id();
  record["pages_project"] = result.project_name;
  record["url"] = result.url;
  record["mode"] = result.built_mode;
  record["dist"] = result.dist_dir.string();
  project.env().write_atomic(project.path(LAST_DEPLOY_REL), json::pretty(record) + "\n");
}

}  // namespace

// stdout_text and built_mode are left out of this dictionary.
Json deploy_result_dict(const DeployResult& result) {
  Json out = Json::object();
  out["project_name"] = result.project_name;
  out["dist_dir"] = result.dist_dir.string();
  out["url"] = result.url;
  out["dry_run"] = result.dry_run;
  out["command"] = result.command;
  return out;
}

// A non-blank, trimmed environment value wins; otherwise hosting.json is read again on each call,
// and a missing file or key throws NotFoundError.
std::string hosting_setting(const char* variable, std::string_view key) {
  std::string set = text::strip(env_text(variable));
  if (!set.empty()) return set;
  const std::optional<Path> file = paths::package_data("share", "data/hosting.json");
  if (!file) throw NotFoundError("share data file missing: data/hosting.json");
  const Json data = json::read_file(fs::Env::posix(), *file);
  const std::optional<std::string> value = json::get_text(data, key);
  if (!value) throw NotFoundError("share data file has no " + std::string(key) + ": " + file->string());
  return *value;
}

void check_pages_project(std::string_view name) {
  const std::string trimmed = text::strip(name);
  bool ok = !trimmed.empty() && trimmed[0] != '-' && trimmed[0] != '.';
  for (const char32_t c : text::decode(trimmed)) {
    if (!ok) break;
    if (text::is_space(c) || text::is_white_space(c) || c < 0x20 || (c >= 0x7f && c < 0xa0) ||
        std::u32string_view(U"/\\:@?#%").find(c) != std::u32string_view::npos) {
      ok = false;
    }
  }
  if (!ok) throw InvalidValueError("invalid pages project name: " + literal(name));
}

// A blank given name falls through to the environment variable. The default is checked too, so an
// odd project id can still be rejected.
std::string resolve_pages_project(const std::optional<std::string>& name, std::string_view project_id) {
  std::string chosen;
  if (name && !text::strip(*name).empty()) {
    chosen = text::strip(*name);
  } else if (const std::string set = text::strip(env_text("MIRN_PAGES_PROJECT")); !set.empty()) {
    chosen = set;
  } else {
    chosen = "mirn-" + slug(project_id);
  }
  check_pages_project(chosen);
  return chosen;
}

std::string pages_host(std::string_view name) {
  // No separator is inserted, so the suffix itself must supply any leading dot.
  return std::string(name) + hosting_setting("MIRN_PAGES_HOST_SUFFIX", "pages_host_suffix");
}

std::string pages_url(std::string_view name) { return "https://" + pages_host(name); }

std::vector<std::string> wrangler_prefix() {
  // Split on whitespace only, with no quoting: "npx wrangler" becomes {"npx", "wrangler"}.
  std::vector<std::string> set = text::split_ws(env_text("MIRN_WRANGLER"));
  if (!set.empty()) return set;
  if (process::which("wrangler")) return {"wrangler"};
  return {"npx", "--no", "wrangler"};
}

std::vector<std::pair<std::string, std::optional<std::string>>> tool_env_changes() {
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  // A nullopt value marks each withheld variable for removal.
  for (const char* name : kWithheld) changes.emplace_back(name, std::nullopt);
  return changes;
}

DeployResult deploy_share(const Project& project, const DeployOptions& options) {
  // The mode is checked before any lock, scan or build.
  if (options.mode != "family" && options.mode != "public") {
    throw InvalidValueError("invalid share mode: " + literal(options.mode));
  }
  DeployResult result;
  result.project_name = resolve_pages_project(options.pages_project, project.id());
  result.url = pages_url(result.project_name);
  result.dry_run = options.dry_run;
  const bool gate_waived = options.dry_run || options.allow_ungated;

  // When rebuilding, the gate is checked before taking the lock and building, so a missing gate
  // fails before any work is done.
  if (options.rebuild && options.mode == "family" && !gate_waived) require_family_access(result.project_name);
  project.require_exists();
  // The lock lives until return, covering both the build or checks and the upload.
  const ShareLock lock(project);
  fs::Env& env = project.env();
  const Path dist = project.path(SHARE_DIST_REL);
  if (options.rebuild) {
    build_share(lock, options.mode);
    result.built_mode = options.mode;
  } else {
    // A symlinked dist is refused rather than followed.
    if (!env.is_directory(dist) || env.is_symlink(dist)) {
      throw NotFoundError("share dist missing at " + dist.string() + "; run with rebuild or `mirn share build` first");
    }
    assert_dist_clean(env, dist, registry_secret_ids(project));
    check_unscanned(env, dist);
    result.built_mode = built_mode(env, dist);
    // The gate applies if either the requested mode or the mode on record is family, so a prebuilt
    // family site cannot be sent out as public.
    if ((options.mode == "family" || result.built_mode == "family") && !gate_waived) {
      require_family_access(result.project_name);
    }
  }
  // weakly_canonical yields an absolute path for the tool argument and for the record.
  result.dist_dir = std::filesystem::weakly_canonical(dist);
  result.command = wrangler_prefix();
  for (const std::string& word :
       {std::string("pages"), std::string("deploy"), result.dist_dir.string(), std::string("--project-name"),
        result.project_name, std::string("--commit-dirty=true")}) {
    result.command.push_back(word);
  }
  // A dry run returns the command without reading the timeout, running the tool or writing
  // last_deploy.json.
  if (options.dry_run) return result;

  const double timeout = tool_timeout();
  // Null input keeps the tool from waiting on a prompt.
  const process::Result run = process::run({.argv = result.command,
                                            .env_changes = tool_env_changes(),
                                            .timeout_seconds = timeout,
                                            .input = process::Input::kNull});
  if (!run.started) throw IoError(run.start_error, run.start_errno);
  if (run.timed_out) {
    throw RuntimeError("wrangler pages deploy timed out after " + std::to_string(static_cast<long long>(timeout)) +
                       " s");
  }
  if (!run.wait_error.empty()) throw IoError(run.wait_error);
  // Captured before the exit-code check so a failure message can include the tool's output.
  result.stdout_text = run.out + run.err;
  if (run.exit_code != 0) {
    throw RuntimeError("wrangler pages deploy failed (exit " + std::to_string(run.exit_code) +
                       "). Run `wrangler login` or set CLOUDFLARE_API_TOKEN.\n" + result.stdout_text);
  }
  // Reached only on exit code 0, so a failed upload leaves the previous record intact.
  write_last_deploy(project, result);
  return result;
}

}  // namespace mirn::share
