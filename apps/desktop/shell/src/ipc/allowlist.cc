/*
 * Turns a desktop request into the engine's argument vector and decides whether that request needs
 * a confirm token. build_argv finds the command's row in the table from command_rules, adds the
 * vault root, stores any passphrase from args, then runs the row's build function on a Rule. The
 * Rule appends words and options, and it throws Refused at the first bad value. Only build_argv
 * catches Refused, and it turns it into the error text. finish then drops the passphrase unless
 * the rule kept it, and puts the positionals after "--". The arg readers and validators here are
 * shared with the table's build functions.
 */
#include "ipc/allowlist.h"

#include <algorithm>

#include "common/text.h"
#include "ipc/path_guard.h"

namespace mirn::desktop {
namespace {

// The exception that Rule::refuse throws. Only build_argv catches it, so a refusal thrown anywhere
// in a build function ends that build and becomes the returned error.
struct Refused {
  std::string message;
};

// Scans the table in order and returns the first row whose id equals cmd exactly, so ids must be
// unique. An unknown command gives nullptr, which both callers treat as a refusal or as no gate.
const CommandRule* find_rule(std::string_view cmd) {
  for (const CommandRule& rule : command_rules()) {
    if (rule.id == cmd) return &rule;
  }
  return nullptr;
}

// Matches whole argv elements only, so a secret embedded inside a longer element is not found.
bool holds(const std::vector<std::string>& argv, std::string_view value) {
  return std::find(argv.begin(), argv.end(), value) != argv.end();
}

bool is_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Anything json::member yields that is not a JSON string gives nullopt, so a number or array under
// the key reads as absent.
std::optional<std::string> arg_str(const Json& args, std::string_view key) {
  const Json& value = json::member(args, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

bool arg_bool(const Json& args, std::string_view key) {
  const Json& value = json::member(args, key);
  return value.is_boolean() && value.get<bool>();
}

// The first source present wins, even when it is invalid. For example, project_id "a/b" with
// args.projectId "ok" is refused by validate_project_id and does not fall back to "ok".
Expected<std::string> project_id_from(const MirnRequest& request) {
  std::optional<std::string> candidate = request.project_id;
  if (!candidate) candidate = arg_str(request.args, "projectId");
  if (!candidate) candidate = arg_str(request.args, "project");
  if (!candidate) return unexpected(std::string("projectId required"));
  if (auto ok = validate_project_id(*candidate); !ok) return unexpected(ok.error());
  return std::move(*candidate);
}

Expected<std::vector<std::string>> paths_from_args(const Json& args) {
  const Json* value = nullptr;
  // "paths" shadows "files" whenever both keys exist, so {"paths": "x", "files": ["y"]} is refused
  // as not an array.
  if (args.contains("paths")) {
    value = &args["paths"];
  } else if (args.contains("files")) {
    value = &args["files"];
  }
  if (!value) return unexpected(std::string("paths required"));
  if (!value->is_array()) return unexpected(std::string("paths must be an array of strings"));
  if (value->empty()) return unexpected(std::string("paths must be non-empty"));
  std::vector<std::string> paths;
  for (const Json& element : *value) {
    if (!element.is_string()) return unexpected(std::string("each path must be a string"));
    paths.push_back(element.get<std::string>());
  }
  // Every element's type is checked before any traversal check, so a type error is reported first.
  for (const std::string& path : paths) {
    if (auto ok = reject_path_traversal(path); !ok) return unexpected(ok.error());
  }
  return paths;
}

Expected<void> validate_id_token(std::string_view value, std::string_view name) {
  if (value.empty()) return unexpected(std::string(name) + " required");
  // This check runs before the charset check so that "..", "/" and "\" get their own message, even
  // though the charset would also reject them.
  if (value.find("..") != std::string_view::npos || value.find_first_of("/\\") != std::string_view::npos)
    return unexpected("invalid " + std::string(name));
  if (!std::all_of(value.begin(), value.end(), is_id_char))
    return unexpected("invalid " + std::string(name) + " charset");
  return {};
}

Expected<void> validate_sha256_hex(std::string_view value) {
  // Only a trimmed copy is checked, and the caller's string is not changed.
  const std::string trimmed = text::trim(value);
  if (trimmed.size() != 64) return unexpected(std::string("sha must be 64 hex characters"));
  if (!std::all_of(trimmed.begin(), trimmed.end(), is_hex)) return unexpected(std::string("sha must be hex"));
  return {};
}

void Rule::refuse(std::string message) const { throw Refused{std::move(message)}; }

Rule& Rule::words(std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words) built_.argv.emplace_back(w);
  return *this;
}

// A missing or invalid project id throws through checked.
Rule& Rule::project() { return option("--project", checked(project_id_from(request_))); }

Rule& Rule::optional_project() {
  // A missing or invalid id adds nothing here and gives no refusal.
  if (auto pid = project_id_from(request_)) option("--project", std::move(*pid));
  return *this;
}

Rule& Rule::option(std::string_view name, std::string value) {
  built_.argv.emplace_back(name);
  built_.argv.push_back(std::move(value));
  return *this;
}

Rule& Rule::flag(std::string_view name, bool on) {
  if (on) built_.argv.emplace_back(name);
  return *this;
}

// Positionals are held back until finish, which puts them after "--" however late they were added.
Rule& Rule::positional(std::string value) {
  positionals_.push_back(std::move(value));
  return *this;
}

std::optional<std::string> Rule::str(std::initializer_list<std::string_view> keys) const {
  for (const std::string_view key : keys) {
    // A key whose value is not a string is skipped, so a later key in the list can still supply
    // the value.
    if (auto value = arg_str(args(), key)) return value;
  }
  return std::nullopt;
}

std::string Rule::required_str(std::initializer_list<std::string_view> keys, std::string_view missing) const {
  auto value = str(keys);
  // refuse never returns, so the move below only runs when a value exists.
  if (!value) refuse(std::string(missing));
  return std::move(*value);
}

// Rvalue-qualified: it moves built_ and positionals_ out, so the Rule must not be used afterwards.
BuiltArgv Rule::finish() && {
  if (!keeps_passphrase_) built_.passphrase.reset();
  if (!positionals_.empty()) {
    built_.argv.emplace_back("--");
    for (std::string& value : positionals_) built_.argv.push_back(std::move(value));
  }
  return std::move(built_);
}

Expected<BuiltArgv> build_argv(const MirnRequest& request) {
  const CommandRule* rule = find_rule(request.cmd);
  if (!rule) return unexpected("unknown command (fail closed): " + request.cmd);
  Rule r(request);
  try {
    // The vault root is checked and added before the rule runs, so "--vault-root" always comes
    // ahead of the command words.
    if (request.vault_root) {
      r.check(reject_path_traversal(*request.vault_root));
      r.option("--vault-root", *request.vault_root);
    }
    // The passphrase is stored before the rule runs so that require_passphrase can see it. finish
    // drops it again unless the rule called keep_passphrase.
    if (auto passphrase = arg_str(request.args, "passphrase")) r.built().passphrase = std::move(*passphrase);
    rule->build(r);
  } catch (Refused& refused) {
    return unexpected(std::move(refused.message));
  }
  // The leak checks hold for a passphrase sent with any command.
  const std::optional<std::string> passphrase = r.built().passphrase;
  // The passphrase is captured above, before finish can reset it, so a passphrase the rule did not
  // keep is still checked against argv.
  BuiltArgv built = std::move(r).finish();
  if (passphrase) {
    if (holds(built.argv, *passphrase)) return unexpected(std::string("internal error: passphrase leaked into argv"));
    if (holds(built.argv, "--passphrase")) return unexpected(std::string("internal error: --passphrase flag in argv"));
  }
  // Example: if vault.secret.add gets the same string for person and value, argv holds that string
  // exactly, and the request is refused here.
  if (const auto& v = built.secret_value) {
    if (holds(built.argv, *v)) return unexpected(std::string("internal error: secret value leaked into argv"));
    if (holds(built.argv, "--value")) return unexpected(std::string("internal error: --value flag in argv"));
  }
  return built;
}

bool confirm_required(std::string_view cmd, const Json& args) {
  const CommandRule* rule = find_rule(cmd);
  if (!rule) return false;
  switch (rule->gate) {
    case Gate::kNever:
      return false;
    case Gate::kAlways:
      return true;
    case Gate::kWhenLive:
      // A missing or non-string mode compares unequal to "live" and needs no confirmation.
      return arg_str(args, "mode") == "live";
    case Gate::kUnlessDryRun:
      return !arg_bool(args, "dryRun");
    case Gate::kWhenApply:
      return arg_bool(args, "apply");
  }
  // Reached only when gate holds a value outside the named enumerators, and in that case
  // confirmation is required.
  return true;
}

}  // namespace mirn::desktop
