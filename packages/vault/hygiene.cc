/*
 * Runs the external fclones program over a project's raw/ folder to list duplicate files and, on
 * request, to link them, and turns each outcome into a JSON report. hygiene_report first checks
 * the folder and the program, then runs "fclones group". Only when linking is asked for and
 * grouping succeeded does it pass the grouping's full output to "fclones link" on stdin. Every
 * argument list goes through build_fclones_argv first, which refuses tokens that could delete or
 * remove files. When linking is asked for on an existing project, the project lock is taken before
 * grouping and held until the report returns.
 */
#include "vault/hygiene.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "common/errors.h"
#include "common/text.h"

namespace mirn::vault {
namespace {

// Each word is refused as a whole token or as the name before '='; any token starting with
// "--delete" is refused as well.
constexpr std::array<std::string_view, 4> kRefused = {"--remove", "dedupe", "remove", "--delete"};
constexpr const char* kOptionalNote = "optional; not a required runtime";
constexpr const char* kLinkNote = "would not delete; operator may use cp -c on APFS for CoW copies";

using Members = std::initializer_list<std::pair<const char*, Json>>;

bool refused(const std::string& arg) {
  // Without '=', find gives npos and substr keeps the whole token. Example: "--remove=x" has head
  // "--remove" and is refused; "--delete-after" is caught by the prefix test.
  const std::string_view head = std::string_view(arg).substr(0, arg.find('='));
  for (const std::string_view word : kRefused)
    if (arg == word || head == word) return true;
  return head.starts_with("--delete");
}

Json to_json(const std::vector<std::string>& argv) {
  Json list = Json::array();
  for (const auto& arg : argv) list.push_back(arg);
  return list;
}

// Counts and cuts characters through text::length and text::prefix, not bytes, so multi-byte
// characters are never split; only the report's copy is cut.
std::string cut_groups(const std::string& out) {
  if (text::length(out) <= GROUPS_MAX_CHARS) return out;
  return text::prefix(out, GROUPS_MAX_CHARS) + "\n\u2026[truncated]";
}

// A run ended by a signal reports minus the signal's number.
int return_code(const process::Result& r) { return r.signal ? -r.signal : r.exit_code; }

// Every run gets the same time-out; grouping is given empty stdin.
process::Result run_fclones(const Fclones& fclones, const std::vector<std::string>& argv, std::string stdin_data) {
  process::Options options;
  options.argv = argv;
  options.stdin_data = std::move(stdin_data);
  options.timeout_seconds = FCLONES_TIMEOUT_SECONDS;
  return fclones.run(options);
}

}  // namespace

// Returns the list unchanged; even the fixed lists built below pass through this check.
std::vector<std::string> build_fclones_argv(const std::vector<std::string>& argv) {
  for (const auto& arg : argv)
    if (refused(arg)) throw InvalidValueError("refusing fclones argv token '" + arg + "' (K286 never --delete/remove)");
  return argv;
}

Json hygiene_report(const Project& project, bool apply_reflink, const Fclones& fclones) {
  // Writes ok, project_id and apply_reflink first and the case's members after them, so those
  // three lead every report.
  const auto report = [&](bool ok, Members members) {
    Json r = Json::object();
    r["ok"] = ok;
    r["project_id"] = project.id();
    r["apply_reflink"] = apply_reflink;
    for (const auto& [key, value] : members) r[key] = value;
    return r;
  };
  // Used both when fclones is not on PATH and when it is found but does not start.
  const auto not_on_path = [&] {
    return report(true, {{"skipped", true}, {"reason", "fclones_not_on_path"}, {"note", kOptionalNote}});
  };

  // Linking changes raw/: the writer lock is held from before the grouping.
  std::optional<ProjectLock> hold;
  // The lock is taken only for an existing project and released when hold leaves scope at any
  // return.
  if (apply_reflink && project.exists()) hold.emplace(project.lock());
  // The folder need not be a project: the report says what it finds.
  const fs::Path raw = project.path("raw");
  // Checked before looking for fclones, so a missing raw/ is a failure even where fclones is
  // absent.
  if (!project.env().is_directory(raw)) return report(false, {{"reason", "no_raw"}});
  if (!fclones.on_path()) return not_on_path();

  const auto group_argv = build_fclones_argv({"fclones", "group", raw.string()});
  const process::Result group = run_fclones(fclones, group_argv, "");
  // A program that is found but cannot start counts as absent: a skip with ok true.
  if (!group.started) return not_on_path();
  if (group.timed_out) return report(false, {{"reason", "fclones_timeout"}, {"argv", to_json(group_argv)}});
  const std::string groups = cut_groups(group.out);
  // A failed grouping found nothing to trust, with or without linking.
  if (group.exit_code != 0)
    return report(false, {{"reason", "fclones_group_failed"},
                          {"argv", to_json(group_argv)},
                          {"groups", groups},
                          {"returncode", return_code(group)}});
  // Without linking, a successful grouping ends the run.
  if (!apply_reflink)
    return report(true, {{"skipped", false}, {"argv", to_json(group_argv)}, {"groups", groups}, {"returncode", 0}});

  const auto link_argv = build_fclones_argv({"fclones", "link"});
  // Link gets the uncut grouping output, not the shortened copy in the report.
  const process::Result link = run_fclones(fclones, link_argv, group.out);
  // A link step that cannot start is a skip with ok true and a note, not a failure.
  if (!link.started)
    return report(
        true,
        {{"skipped", true}, {"reason", "fclones_link_unavailable"}, {"argv", to_json(link_argv)}, {"note", kLinkNote}});
  if (link.timed_out) return report(false, {{"reason", "fclones_timeout"}, {"argv", to_json(link_argv)}});
  if (link.exit_code != 0)
    return report(false,
                  {{"reason", "fclones_link_failed"}, {"argv", to_json(link_argv)}, {"returncode", return_code(link)}});
  return report(true, {{"skipped", false},
                       {"mode", "fclones_link"},
                       {"argv", to_json(link_argv)},
                       {"group_argv", to_json(group_argv)},
                       {"groups", groups},
                       {"returncode", 0}});
}

}  // namespace mirn::vault
