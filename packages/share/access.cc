/*
 * Manages the Cloudflare Access gate in front of a Pages site. build_access_plan turns invite
 * emails into an application body. apply_access_plan looks up the account's existing app for the
 * host, updates it with PUT or creates one with POST through cf_request, and then saves the invite
 * list in the project's share folder. access_status and require_family_access report whether the
 * host is gated by at least one allowlisted email, and cloudflare_preflight checks the environment
 * and `wrangler whoami`. Credentials come from arguments or environment variables, tokens are
 * checked before any request, and error text has the token redacted.
 */
#include "share/access.h"

#include <algorithm>
#include <cstdlib>

#include "common/clock.h"
#include "common/errors.h"
#include "common/http.h"
#include "common/io.h"
#include "common/literal.h"
#include "common/process.h"
#include "common/text.h"
#include "share/publish.h"

namespace mirn::share {
namespace {

// 64 << 20 is 67,108,864 bytes, the cap on a reply body.
constexpr std::size_t kBodyLimit = 64u << 20;
// Caps the wrangler output kept in the preflight detail.
constexpr std::size_t kDetailChars = 240;
// Matches the "30 s" written into the timeout detail below.
constexpr double kWhoamiTimeout = 30;

// Unset and whitespace-only values both count as absent. Values come back stripped.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string trimmed = text::strip(value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// A non-blank given value wins. Otherwise the names are tried in order, so CLOUDFLARE_ACCOUNT_ID
// beats MIRN_CF_ACCOUNT_ID when both are set.
std::optional<std::string> given_or_env(const std::optional<std::string>& given,
                                        std::initializer_list<const char*> names) {
  if (given) {
    std::string trimmed = text::strip(*given);
    if (!trimmed.empty()) return trimmed;
  }
  for (const char* name : names) {
    if (auto value = env_value(name)) return value;
  }
  return std::nullopt;
}

// Only ASCII letters, digits, '_' and '-' are allowed, so the value cannot add '/', '?' or other
// separators to a request path. An empty value is rejected.
bool is_id(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string redact(std::string text, const std::string& token, bool cut = false) {
  if (token.empty()) return text;
  // The search resumes at at + 7, just past the seven-character "[token]" that was inserted, so
  // the marker itself is not scanned again.
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 7)) {
    text.replace(at, token.size(), "[token]");
  }
  // A body cut at its cap may end in the token's first bytes.
  for (std::size_t n = cut ? std::min(token.size() - 1, text.size()) : 0; n > 0; --n) {
    if (text.ends_with(std::string_view(token).substr(0, n))) {
      text.replace(text.size() - n, n, "[token]");
      break;
    }
  }
  return text;
}

// Rejects any whitespace, control character or DEL. The message does not echo the token.
void check_token(const std::string& token) {
  for (const char32_t c : text::decode(token)) {
    if (text::is_white_space(c) || text::is_space(c) || c < 0x20 || c == 0x7f) {
      throw InvalidValueError("CLOUDFLARE_API_TOKEN holds characters no API token has");
    }
  }
}

std::string host_of(std::string_view pages_project) { return pages_host(text::strip(pages_project)); }

// The one application on the host, or null.
Json find_app(const std::string& acct, const std::string& token, const std::string& host) {
  const Json listed = cf_request("GET", "/accounts/" + acct + "/access/apps", token);
  const Json& apps = json::member(listed, "result");
  const std::string want = text::lower(host);
  std::vector<const Json*> matches;
  if (apps.is_array()) {
    for (const Json& app : apps) {
      if (!app.is_object()) continue;
      bool match = false;
      if (const auto domain = json::get_text(app, "domain")) match = text::lower(text::strip(*domain)) == want;
      const Json& dests = json::member(app, "destinations");
      if (!match && dests.is_array()) {
        for (const Json& d : dests) {
          if (!d.is_object()) continue;
          const auto uri = json::get_text(d, "uri");
          if (!uri) continue;
          const std::string u = text::lower(text::strip(*uri));
          if (u == want || u.ends_with("/" + want)) match = true;
        }
      }
      if (match) matches.push_back(&app);
    }
  }
  // More than one match is an error rather than a guess, so callers never update the wrong app.
  if (matches.size() > 1) {
    throw RuntimeError("multiple Access apps match " + host + " — clean up in Cloudflare Zero Trust");
  }
  return matches.empty() ? Json() : *matches.front();
}

// The application's id, checked before it goes into a request path.
std::optional<std::string> app_id_of(const Json& app) {
  // A null id means no usable app. A non-string id is turned into text and then must pass is_id.
  const Json& id = json::member(app, "id");
  if (id.is_null()) return std::nullopt;
  const std::string text = id.is_string() ? id.get<std::string>() : text_form(id);
  if (!is_id(text)) throw RuntimeError("Cloudflare API returned an invalid application id: " + literal(text));
  return text;
}

// Accepts both the nested {"email": {"email": x}} rule shape written by build_access_plan and a
// flat {"email": x}. Addresses are stripped, lowercased, must contain '@', and keep the order of
// their first appearance.
std::vector<std::string> allowlisted(const Json& app) {
  std::vector<std::string> found;
  const Json& policies = json::member(app, "policies");
  if (!policies.is_array()) return found;
  for (const Json& policy : policies) {
    const Json& include = json::member(policy, "include");
    if (!include.is_array()) continue;
    for (const Json& rule : include) {
      const Json& email = json::member(rule, "email");
      const Json& value = email.is_object() ? json::member(email, "email") : email;
      if (!value.is_string()) continue;
      const std::string address = text::lower(text::strip(value.get<std::string>()));
      if (!address.empty() && address.find('@') != std::string::npos &&
          std::find(found.begin(), found.end(), address) == found.end()) {
        found.push_back(address);
      }
    }
  }
  return found;
}

void check_account(const std::string& acct) {
  if (!is_id(acct)) throw InvalidValueError("invalid Cloudflare account id: " + literal(acct));
}

}  // namespace

// Strict: any blank entry or entry without '@' throws. Duplicates after lowercasing are dropped,
// so ["A@x", "a@x"] gives ["a@x"]. An empty result also throws.
std::vector<std::string> normalize_emails(const std::vector<std::string>& raw) {
  std::vector<std::string> out;
  for (const std::string& value : raw) {
    const std::string address = text::lower(text::strip(value));
    if (address.empty() || address.find('@') == std::string::npos) {
      throw InvalidValueError("invalid email: " + literal(value));
    }
    if (std::find(out.begin(), out.end(), address) == out.end()) out.push_back(address);
  }
  if (out.empty()) throw InvalidValueError("at least one email required for Access allowlist");
  return out;
}

// Emails are normalized first, so invalid input throws before a body is built. The body has one
// allow policy with one include rule per email, and the domain is also listed as a public
// destination.
AccessPlan build_access_plan(std::string_view pages_project, const std::vector<std::string>& emails,
                             const std::optional<std::string>& app_name) {
  AccessPlan plan;
  plan.pages_project = std::string(pages_project);
  plan.domain = pages_host(pages_project);
  plan.emails = normalize_emails(emails);
  // An absent or empty app_name becomes "mirn-" plus the Pages project.
  const std::string name =
      text::strip(app_name && !app_name->empty() ? *app_name : "mirn-" + std::string(pages_project));
  Json include = Json::array();
  for (const std::string& e : plan.emails) include.push_back({{"email", {{"email", e}}}});
  Json body = Json::object();
  body["name"] = name;
  body["type"] = "self_hosted";
  body["domain"] = plan.domain;
  body["destinations"] = Json::array({Json{{"type", "public"}, {"uri", plan.domain}}});
  body["session_duration"] = "24h";
  body["app_launcher_visible"] = true;
  body["auto_redirect_to_identity"] = false;
  Json policy = Json::object();
  policy["name"] = name + "-family-emails";
  policy["decision"] = "allow";
  policy["include"] = include;
  body["policies"] = Json::array({policy});
  plan.app_body = body;
  plan.mcp_hint =
      "Agent: look up the Access application schema (search the API spec for access/apps), then call "
      "cloudflare.request with method POST (create) or PUT (update) on /accounts/{account_id}/access/apps "
      "with the app_body above. Domain=" +
      plan.domain + " url=https://" + plan.domain;
  return plan;
}

std::vector<std::string> load_emails_file(fs::Env& env, const fs::Path& path) {
  std::vector<std::string> out;
  for (const std::string& raw : text::splitlines(text::sanitize(env.read_file(path)))) {
    std::string line = text::strip(raw);
    if (line.empty() || line.starts_with("#")) continue;
    if (line.starts_with("|")) {
      // A table row: its first cell; headers and separators hold no address.
      const std::size_t end = line.find('|', 1);
      // Keeps the first cell. Header and separator rows hold no '@' and are skipped.
      line = text::strip(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
      if (line.find('@') == std::string::npos) continue;
    } else if (const std::size_t bar = line.find('|'); bar != std::string::npos) {
      // A bar later in the line ends the address, so any text after it is dropped.
      line = text::strip(line.substr(0, bar));
    }
    // Requiring four characters keeps the opening and closing "**" from overlapping. A line of
    // stars alone becomes empty and is skipped.
    if (line.size() >= 4 && line.starts_with("**") && line.ends_with("**")) {
      const std::size_t first = line.find_first_not_of('*');
      line = first == std::string::npos ? "" : text::strip(line.substr(first, line.find_last_not_of('*') - first + 1));
    }
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Throws when the project does not exist, before any path is built.
fs::Path access_emails_path(const Project& project) {
  project.require_exists();
  return project.path("share") / std::string(ACCESS_EMAILS_NAME);
}

fs::Path save_access_emails(const Project& project, const std::vector<std::string>& emails,
                            const std::optional<std::string>& pages_project) {
  fs::Path path = access_emails_path(project);
  // The header lines all start with '#', so load_emails_file skips them when the file is read
  // back.
  std::string body = "# Mirn Access invite list\n# updated: " + clock::utc_z(project.clock().now()) + "\n";
  if (pages_project) body += "# pages_project: " + text::strip(*pages_project) + "\n";
  body += "# Remove an email here, then re-apply login (PUT) to revoke.\n\n";
  for (const std::string& e : emails) body += text::lower(text::strip(e)) + "\n";
  // Creates the share folder on first save, then replaces the file atomically.
  project.env().create_dirs(path.parent_path());
  project.env().write_atomic(path, body);
  return path;
}

// A missing file gives an empty list. When strict normalization fails, the lenient pass drops bad
// lines instead of failing, so "bad" and "a@x" give ["a@x"], and a file with no valid address
// gives [].
std::vector<std::string> load_project_access_emails(const Project& project) {
  const fs::Path path = access_emails_path(project);
  if (!project.env().exists(path)) return {};
  const std::vector<std::string> raw = load_emails_file(project.env(), path);
  try {
    return normalize_emails(raw);
  } catch (const InvalidValueError&) {
    std::vector<std::string> out;
    for (const std::string& value : raw) {
      const std::string address = text::lower(text::strip(value));
      if (!address.empty() && address.find('@') != std::string::npos &&
          std::find(out.begin(), out.end(), address) == out.end()) {
        out.push_back(address);
      }
    }
    return out;
  }
}

Credentials resolve_credentials(const Credentials& given) {
  Credentials out{.account_id = given_or_env(given.account_id, {"CLOUDFLARE_ACCOUNT_ID", "MIRN_CF_ACCOUNT_ID"}),
                  .api_token = given_or_env(given.api_token, {"CLOUDFLARE_API_TOKEN"})};
  // Only a present token is checked. The account id is checked later by the callers that use it.
  if (out.api_token) check_token(*out.api_token);
  return out;
}

Json cf_request(std::string_view method, std::string_view path, const std::string& token, const Json* body,
                long timeout_seconds) {
  // Checking the token first means a refused connection can only be blamed on the base address.
  check_token(token);
  const std::string base = hosting_setting("MIRN_CF_API_BASE", "cf_api_base");
  const std::string method_text(method);
  // The same timeout bounds connecting, inactivity and the whole request.
  http::Request request{
      .method = method_text,
      .url = base + std::string(path),
      .headers = {"Authorization: Bearer " + token, "Content-Type: application/json", "Accept: application/json"},
      .plain_http_to_loopback = true,
      .max_bytes = kBodyLimit,
      .connect_timeout_sec = timeout_seconds,
      .inactivity_timeout_sec = timeout_seconds,
      .total_timeout_sec = timeout_seconds};
  if (body) request.body = json::line(*body);
  std::string response;
  try {
    response = http::request(request);
  } catch (const http::GetError& e) {
    switch (e.failure()) {
      case http::Failure::kRefused:  // the token was checked above, so it is the base
        throw InvalidValueError("MIRN_CF_API_BASE must be an https address: " + literal(base));
      case http::Failure::kStatus:
        throw RuntimeError("Cloudflare API " + method_text + " " + std::string(path) + " → HTTP " +
                           std::to_string(e.http_code()) + ": " +
                           redact(text::sanitize(e.body()), token, e.body().size() >= http::ERROR_BODY_MAX));
      case http::Failure::kTooLarge:
        throw IoError("Cloudflare API " + method_text + " " + std::string(path) + " → reply over " +
                      std::to_string(kBodyLimit) + " bytes");
      default:
        throw IoError(redact(e.what(), token));
    }
  }
  Json parsed;
  std::string why;
  // Parse failures are redacted too, since the reason may quote the reply.
  if (!json::try_parse(response, &parsed, &why)) throw InvalidValueError(redact(why, token));
  const Json& success = json::member(parsed, "success");
  // Anything other than a boolean true, including a missing "success", is an API error. Its
  // "errors" member is reported in redacted form.
  if (!(success.is_boolean() && success.get<bool>())) {
    throw RuntimeError("Cloudflare API error: " + redact(text_form(json::member(parsed, "errors")), token));
  }
  return parsed;
}

// Starts from the ungated "missing_credentials" state and only queries Cloudflare when both the
// account and the token are set. Lookup and API errors propagate. Local emails are loaded first
// and are reported even without credentials.
Json access_status(std::string_view pages_project, const Credentials& given, const Project* project) {
  std::optional<std::vector<std::string>> local;
  if (project) local = load_project_access_emails(*project);
  const std::string host = host_of(pages_project);
  const Credentials creds = resolve_credentials(given);
  Json status = Json::object();
  status["gated"] = false;
  status["domain"] = host;
  status["emails"] = Json::array();
  status["app_id"] = nullptr;
  status["reason"] = "missing_credentials";
  if (creds.account_id && creds.api_token) {
    check_account(*creds.account_id);
    const Json app = find_app(*creds.account_id, *creds.api_token, host);
    if (app.is_null()) {
      status["reason"] = "no_app";
    } else {
      const std::vector<std::string> emails = allowlisted(app);
      const std::optional<std::string> id = app_id_of(app);
      // Gated means an app exists and lists at least one email. An app with none reports
      // "no_emails", and a gated app reports a null reason.
      status["gated"] = !emails.empty();
      status["emails"] = emails;
      status["app_id"] = id ? Json(*id) : Json();
      status["reason"] = emails.empty() ? Json("no_emails") : Json();
    }
  }
  if (local) status["local_emails"] = *local;
  return status;
}

// Passes no project, so the result has no local_emails. Any status that is not gated throws.
Json require_family_access(std::string_view pages_project, const Credentials& given) {
  Json status = access_status(pages_project, given);
  if (status["gated"].get<bool>()) return status;
  throw InvalidValueError("Family publish blocked: Cloudflare Access is not on for " +
                          status["domain"].get<std::string>() +
                          " with at least one invite email. Turn on login first (Share → Who can open it → Turn on "
                          "login), or pass --allow-ungated (this link is public until login is on).");
}

Json apply_access_plan(const AccessPlan& plan, const Credentials& given, bool dry_run, const Project* project) {
  const Credentials creds = resolve_credentials(given);
  const std::string host = host_of(plan.pages_project);
  if (creds.account_id) check_account(*creds.account_id);
  // A dry run never writes. With both credentials it looks up the app so it can preview an update,
  // and a lookup RuntimeError or InvalidValueError only prints a warning and previews a create.
  // The path uses a placeholder when no account is set.
  if (dry_run) {
    std::string action = "create";
    std::string path = "/accounts/" + creds.account_id.value_or("<ACCOUNT_ID>") + "/access/apps";
    if (creds.account_id && creds.api_token) {
      try {
        const Json app = find_app(*creds.account_id, *creds.api_token, host);
        if (const auto id = app.is_null() ? std::nullopt : app_id_of(app)) {
          action = "update";
          path += "/" + *id;
        }
      } catch (const RuntimeError& e) {
        io::err_line(std::string("warning: Access lookup failed, showing a create: ") + e.what());
      } catch (const InvalidValueError& e) {
        io::err_line(std::string("warning: Access lookup failed, showing a create: ") + e.what());
      }
    }
    Json out = Json::object();
    out["dry_run"] = true;
    out["account_id_set"] = creds.account_id.has_value();
    out["token_set"] = creds.api_token.has_value();
    out["action"] = action;
    out["path"] = path;
    out["body"] = plan.app_body;
    out["emails"] = plan.emails;
    out["mcp_hint"] = plan.mcp_hint;
    return out;
  }
  // The token is required before the account id, so a run missing both reports the token.
  if (!creds.api_token) throw InvalidValueError("CLOUDFLARE_API_TOKEN required to apply Access (or use --dry-run)");
  if (!creds.account_id)
    throw InvalidValueError("CLOUDFLARE_ACCOUNT_ID (or MIRN_CF_ACCOUNT_ID) required to apply Access");
  // The project is checked before the first API call, so a missing project fails before anything
  // changes on Cloudflare.
  if (project) project->require_exists();
  const std::string apps = "/accounts/" + *creds.account_id + "/access/apps";
  const Json app = find_app(*creds.account_id, *creds.api_token, host);
  const std::optional<std::string> existing = app.is_null() ? std::nullopt : app_id_of(app);
  Json response;
  std::string action;
  Json app_id;
  if (existing) {
    // An existing app is replaced with PUT. Otherwise POST creates one, and its id is taken from
    // the reply only when the reply holds one.
    response = cf_request("PUT", apps + "/" + *existing, *creds.api_token, &plan.app_body);
    action = "updated";
    app_id = *existing;
  } else {
    response = cf_request("POST", apps, *creds.api_token, &plan.app_body);
    action = "created";
    const Json& result = json::member(response, "result");
    if (result.is_object() && !json::member(result, "id").is_null()) {
      app_id = *app_id_of(result);
    }
  }
  std::optional<fs::Path> saved;
  // The local list is saved only after the API call returned success, since cf_request throws
  // otherwise.
  if (project) saved = save_access_emails(*project, plan.emails, plan.pages_project);
  Json out = Json::object();
  out["dry_run"] = false;
  out["action"] = action;
  out["domain"] = plan.domain;
  out["url"] = "https://" + plan.domain;
  out["emails"] = plan.emails;
  out["app_id"] = app_id;
  out["result"] = json::member(response, "result");
  if (saved) out["persisted"] = saved->string();
  return out;
}

// Reads only the environment and runs `wrangler whoami` with no stdin and a 30-second limit. The
// result is ok when the token and an account id are both set, or when whoami exits 0. The detail
// is trimmed stdout, or else trimmed stderr, capped at 240 characters.
Json cloudflare_preflight() {
  const bool token_set = env_value("CLOUDFLARE_API_TOKEN").has_value();
  // Either account variable satisfies the check, as in resolve_credentials.
  const bool account_set = env_value("CLOUDFLARE_ACCOUNT_ID") || env_value("MIRN_CF_ACCOUNT_ID");
  const std::optional<std::filesystem::path> tool = process::which("wrangler");
  bool tool_ok = false;
  Json detail;
  if (tool) {
    const process::Result run = process::run({.argv = {tool->string(), "whoami"},
                                              .env_changes = tool_env_changes(),
                                              .timeout_seconds = kWhoamiTimeout,
                                              .input = process::Input::kNull});
    // A wrangler that could not start reports its start error and counts as not ok.
    if (!run.started) {
      detail = text::prefix(run.start_error, kDetailChars);
    } else if (run.timed_out) {
      detail = text::prefix("wrangler whoami timed out after 30 s", kDetailChars);
    } else {
      tool_ok = run.exit_code == 0;
      const std::string out = text::strip(run.out);
      const std::string err = text::strip(run.err);
      if (!out.empty()) {
        detail = text::prefix(out, kDetailChars);
      } else if (!err.empty()) {
        detail = text::prefix(err, kDetailChars);
      }
    }
  }
  const bool ok = (token_set && account_set) || tool_ok;
  std::string hint;
  if (ok) {
    hint = "Cloudflare looks connected — you can turn on login or publish.";
  } else if (!token_set && !account_set && !tool) {
    hint =
        "Connect Cloudflare: run `wrangler login` in a terminal, or set CLOUDFLARE_API_TOKEN and "
        "CLOUDFLARE_ACCOUNT_ID.";
  } else if (tool) {
    hint = "Connect Cloudflare: run `wrangler login`, or set CLOUDFLARE_API_TOKEN and CLOUDFLARE_ACCOUNT_ID.";
  } else {
    hint = "Connect Cloudflare: set CLOUDFLARE_API_TOKEN and CLOUDFLARE_ACCOUNT_ID (or run `wrangler login`).";
  }
  Json out = Json::object();
  out["ok"] = ok;
  out["hint"] = hint;
  out["token_set"] = token_set;
  out["account_set"] = account_set;
  out["wrangler_present"] = tool.has_value();
  out["wrangler_ok"] = tool_ok;
  out["wrangler_detail"] = detail;
  return out;
}

}  // namespace mirn::share
