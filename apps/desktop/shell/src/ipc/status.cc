#include "ipc/status.h"

#include <filesystem>

#include "common/fs.h"
#include "common/process.h"
#include "common/text.h"
#include "ipc/path_guard.h"
#include "ipc/resolve.h"
#include "ipc/vault_root.h"

namespace mirn::desktop {
namespace {

// The development runner answers its help text, or the tier is broken.
bool help_probe_passes(const Context& ctx, const ResolvedBinary& engine) {
  process::Options options;
  options.program = program_to_start(ctx, engine);
  options.argv.push_back(engine.program.native());
  options.argv.insert(options.argv.end(), engine.prefix_args.begin(), engine.prefix_args.end());
  options.argv.push_back("--help");
  options.cwd = engine.cwd;
  options.environment = ctx.environment();
  // Not the desktop's own input: the headless driver reads requests there.
  options.input = process::Input::kNull;
  options.discard_output = true;
  options.timeout_seconds = std::chrono::duration<double>(ctx.waits.help_probe).count();
  const process::Result run = process::run(options);
  return run.started && !run.timed_out && run.wait_error.empty() && run.signal == 0 && run.exit_code == 0;
}

// Removes white space at the end of a valid UTF-8 line.
std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    const auto last = static_cast<unsigned char>(s.back());
    if (last < 0x80) {
      if (last != ' ' && (last < 0x09 || last > 0x0D)) break;
      s.remove_suffix(1);
      continue;
    }
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const text::Char c = text::char_at(s, start);
    if (!c.valid || start + c.size != s.size() || !text::is_white_space(c.code_point)) break;
    s.remove_suffix(c.size);
  }
  return s;
}

bool holds_pending_marker(std::string_view text) {
  return text.find("\"status\": \"pending\"") != std::string_view::npos ||
         text.find("\"status\":\"pending\"") != std::string_view::npos;
}

}  // namespace

std::vector<TreePerson> scan_tree(std::string_view text) {
  std::vector<TreePerson> people;
  std::optional<TreePerson> open;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    line = trim_end(line);
    if (line.starts_with("0 ")) {
      if (open) people.push_back(std::move(*open));
      open.reset();
      if (!line.starts_with("0 @")) continue;
      const std::string_view rest = line.substr(3);
      const std::size_t at = rest.find('@');
      if (at != std::string_view::npos && at > 0 && text::trim(rest.substr(at + 1)) == "INDI")
        open = TreePerson{"@" + std::string(rest.substr(0, at)) + "@", std::nullopt};
    } else if (open && !open->name && line.starts_with("1 NAME ")) {
      std::string name;
      for (const char c : line.substr(7))
        if (c != '/') name += c;
      std::string trimmed = text::trim(name);
      if (!trimmed.empty()) open->name = std::move(trimmed);
    }
  }
  if (open) people.push_back(std::move(*open));
  return people;
}

std::size_t count_pending_proposals(const Path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::size_t pending = 0;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const Path& path = it->path();
    if (path.extension() != ".json") continue;
    const auto text = fs::Env::posix().read_regular_file(path);
    if (text && text::is_valid_utf8(*text) && holds_pending_marker(*text)) ++pending;
  }
  return pending;
}

Json engine_status(const Context& ctx) {
  Json reply = Json::object();
  const auto engine = resolve_mirn_binary(ctx);
  if (!engine) {
    reply["error"] = engine.error();
    reply["ok"] = false;
    reply["tier"] = "missing";
    return reply;
  }
  std::string tier = "broken";
  if (engine->via == "uv-run") {
    if (help_probe_passes(ctx, *engine)) tier = "dev";
  } else if (fs::Env::posix().is_regular_file(engine->program)) {
    tier = "ready";
  }
  if (tier == "dev") reply["error"] = kDevEngineText;
  if (tier == "broken") reply["error"] = kBrokenEngineText;
  reply["ok"] = tier == "ready";
  reply["program"] = text::sanitize(engine->program.native());
  reply["tier"] = tier;
  reply["via"] = engine->via;
  return reply;
}

Expected<Json> project_status(const Context& ctx, const std::string& project_id,
                              const std::optional<std::string>& vault_root) {
  if (auto ok = validate_project_id(project_id); !ok) return unexpected(ok.error());
  const std::string given = vault_root ? text::trim(*vault_root) : std::string();
  Path root;
  if (given.empty()) {
    root = default_vault_root_path(ctx);
  } else {
    if (auto ok = reject_path_traversal(given); !ok) return unexpected(ok.error());
    root = absolute_vault_root(ctx, given);
  }
  const Path project = root / project_id;
  const Path tree = project / "gedcom" / "truth.ged";
  const bool has_truth = fs::Env::posix().is_regular_file(tree);
  std::vector<TreePerson> people;
  if (has_truth) {
    // An unreadable tree, or one not in UTF-8, has no people to show.
    if (const auto text = fs::Env::posix().read_regular_file(tree); text && text::is_valid_utf8(*text))
      people = scan_tree(*text);
  }
  Json list = Json::array();
  for (TreePerson& person : people) {
    Json entry = Json::object();
    entry["name"] = person.name ? Json(std::move(*person.name)) : Json(nullptr);
    entry["xref"] = std::move(person.xref);
    list.push_back(std::move(entry));
  }
  Json reply = Json::object();
  reply["hasPeople"] = !people.empty();
  reply["hasTruth"] = has_truth;
  reply["indiCount"] = people.size();
  reply["pendingProposals"] = count_pending_proposals(project / "proposals");
  reply["people"] = std::move(list);
  reply["projectId"] = project_id;
  reply["vaultRoot"] = text::sanitize(root.native());
  return reply;
}

}  // namespace mirn::desktop
