/*
 * Builds the fixed table of thirteen desktop commands and the lookup that every dispatch goes
 * through. Each row pairs a name and a Runs mode with a body that adapts one service call to
 * Expected<Json>, plus readers for its arguments; the `command` helper folds these into the row's
 * prepare function. prepare_call finds the row by exact name, reads the arguments and hands back
 * the row with a Job that runs the body later; the caller picks the thread from the row's Runs.
 * Every Job captures the Desktop by reference, so the Desktop must outlive any Job it prepared.
 */
#include "ipc/commands.h"

#include <array>

#include "ipc/notes.h"
#include "ipc/openers.h"
#include "ipc/platform_ocr.h"
#include "ipc/record.h"
#include "ipc/spawn.h"
#include "ipc/status.h"
#include "ipc/types.h"

namespace mirn::desktop {
namespace {

// A text argument of a command. The record readers name the kind they met;
// here the message says only what the command wanted.
Expected<std::string> read_string_argument(const Json& value) {
  // Any non-string value is rejected, including null, numbers and objects. The message becomes the
  // kBadArgument CallError message for that key.
  if (!value.is_string()) return unexpected(std::string("expected a string"));
  return value.get<std::string>();
}

// Lets commands that produce nothing answer JSON null on success. The error text passes through
// unchanged.
Expected<Json> null_or_error(const Expected<void>& done) {
  if (!done) return unexpected(done.error());
  return Json(nullptr);
}

// Wraps a text result as a JSON string, or passes its error text through.
Expected<Json> text_or_error(Expected<std::string> text) {
  if (!text) return unexpected(std::move(text).error());
  return Json(std::move(*text));
}

// An exception from the run is not returned as an Expected error. It is turned into a failure
// result with code kTaskJoin and empty meta, then passed through the same to_json as a normal
// result, so the caller sees one shape either way.
Expected<Json> mirn_run(Desktop& desktop, MirnRequest request) {
  try {
    return to_json(run_request(desktop.context, std::move(request), desktop.confirm_store));
  } catch (const std::exception& e) {
    return to_json(fail(ErrorCode::kTaskJoin, std::string("mirn task failed: ") + e.what(), MirnMeta{}));
  }
}

// Issuing records the token in the shared in-memory store and the nonce file before it is returned
// to the caller as a JSON string.
Expected<Json> mirn_issue_confirm_token(Desktop& desktop) {
  return Json(issue_confirm_token(desktop.context, desktop.confirm_store));
}

Expected<Json> mirn_pick_files(Desktop& desktop, std::optional<PickFilesOpts> opts) {
  return pick_files(desktop.context, opts);
}

// Unlike mirn_run, an exception here becomes plain Expected error text rather than a result
// envelope.
Expected<Json> mirn_platform_ocr(Desktop& desktop, PlatformOcrArgs args) {
  try {
    return run_platform_ocr(desktop.context, std::move(args)).to_json();
  } catch (const std::exception& e) {
    return unexpected(std::string("platform_ocr join: ") + e.what());
  }
}

Expected<Json> mirn_engine_status(Desktop& desktop) { return engine_status(desktop.context); }

// vault_root is nullopt when the member was absent or null.
Expected<Json> mirn_project_status(Desktop& desktop, std::string project_id, std::optional<std::string> vault_root) {
  return project_status(desktop.context, project_id, vault_root);
}

Expected<Json> mirn_stage_text_note(Desktop& desktop, std::string text, std::optional<std::string> filename) {
  return text_or_error(stage_text_note(desktop.context, text, filename));
}

Expected<Json> mirn_reveal_path(Desktop& desktop, std::string path) {
  return null_or_error(reveal_path(desktop.context, path));
}

Expected<Json> mirn_open_local_url(Desktop& desktop, std::string url) {
  return null_or_error(open_local_url(desktop.context, url));
}

Expected<Json> mirn_open_https_url(Desktop& desktop, std::string url) {
  return null_or_error(open_https_url(desktop.context, url));
}

Expected<Json> mirn_open_research_url(Desktop& desktop, std::string url) {
  return null_or_error(open_research_url(desktop.context, url));
}

// The preview cache lives in Desktop, so whatever serve sets up persists across calls until
// mirn_preview_stop. Its text result is returned as a JSON string.
Expected<Json> mirn_preview_local_dist(Desktop& desktop, std::string path) {
  return text_or_error(desktop.previews.serve(path));
}

// path is nullopt when the member was absent or null; the cache decides what a stop without a path
// does.
Expected<Json> mirn_preview_stop(Desktop& desktop, std::optional<std::string> path) {
  return null_or_error(desktop.previews.stop(path));
}

// The array length must equal the number of rows (13). Only mirn_run, mirn_pick_files and
// mirn_platform_ocr run on workers. The function-local static is built once, on first use, and C++
// makes that initialisation thread-safe.
const std::array<Command, 13>& table() {
  static const std::array<Command, 13> commands = {
      command("mirn_run", Runs::kWorker, mirn_run, Arg<MirnRequest>{"req", read_request}),
      command("mirn_pick_files", Runs::kWorker, mirn_pick_files,
              OptionalArg<PickFilesOpts>{"opts", read_pick_files_opts}),
      command("mirn_platform_ocr", Runs::kWorker, mirn_platform_ocr,
              Arg<PlatformOcrArgs>{"args", read_platform_ocr_args}),
      command("mirn_issue_confirm_token", Runs::kMainThread, mirn_issue_confirm_token),
      command("mirn_engine_status", Runs::kMainThread, mirn_engine_status),
      command("mirn_project_status", Runs::kMainThread, mirn_project_status,
              Arg<std::string>{"projectId", read_string_argument},
              OptionalArg<std::string>{"vaultRoot", read_string_argument}),
      command("mirn_stage_text_note", Runs::kMainThread, mirn_stage_text_note,
              Arg<std::string>{"text", read_string_argument},
              OptionalArg<std::string>{"filename", read_string_argument}),
      command("mirn_reveal_path", Runs::kMainThread, mirn_reveal_path, Arg<std::string>{"path", read_string_argument}),
      command("mirn_open_local_url", Runs::kMainThread, mirn_open_local_url,
              Arg<std::string>{"url", read_string_argument}),
      command("mirn_open_https_url", Runs::kMainThread, mirn_open_https_url,
              Arg<std::string>{"url", read_string_argument}),
      command("mirn_open_research_url", Runs::kMainThread, mirn_open_research_url,
              Arg<std::string>{"url", read_string_argument}),
      command("mirn_preview_local_dist", Runs::kMainThread, mirn_preview_local_dist,
              Arg<std::string>{"path", read_string_argument}),
      command("mirn_preview_stop", Runs::kMainThread, mirn_preview_stop,
              OptionalArg<std::string>{"path", read_string_argument}),
  };
  return commands;
}

}  // namespace

// The span views the static array, so it stays valid for the life of the program.
std::span<const Command> all_commands() { return table(); }

// Linear scan with exact, case-sensitive comparison. Names are unique in the table, so at most one
// row matches.
const Command* find_command(std::string_view name) {
  for (const Command& c : table()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

Expected<std::pair<const Command*, Job>, CallError> prepare_call(Desktop& desktop, std::string_view name,
                                                                 const Json& args) {
  const Command* command = find_command(name);
  // An unknown name fails before any argument is read, so key and message stay empty.
  if (!command) return unexpected(CallError{CallError::Kind::kUnknownCommand, std::string(name), {}, {}});
  // A non-object args value (null, array, string) is read as an empty object. Required arguments
  // then fail as kMissingArgument and optional ones read as nullopt; for example, mirn_reveal_path
  // with args [1] reports a missing "path".
  static const Json kNoArgs = Json::object();
  auto job = command->prepare(desktop, args.is_object() ? args : kNoArgs);
  if (!job) return unexpected(job.error());
  // The pointer refers into the static table, so it never dangles.
  return std::pair<const Command*, Job>(command, std::move(*job));
}

}  // namespace mirn::desktop
