// Bringing the user's material to the engine's intake: a typed note staged
// as a text file in the desktop's private folder, and files chosen in the
// native dialog. Both answer paths that have passed the path guard.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "ipc/context.h"
#include "ipc/expected.h"
#include "ipc/file_dialog.h"

namespace mirn::desktop {

inline constexpr std::size_t kNoteLimitBytes = 100'000;

// The path of the staged note "mirn-note-<uuid>-<sanitised name>".
Expected<std::string> stage_text_note(const Context& ctx, const std::string& text,
                                      const std::optional<std::string>& filename);

// The file name a note is staged under: every character but ASCII letters,
// digits, "_", "-" and "." as one "-", ".txt" added when missing.
std::string note_file_name(const std::optional<std::string>& filename);

struct PickFilesOpts {
  std::optional<std::string> title;
  std::optional<std::vector<PickFilesFilter>> filters;
};

// PickFilesOpts in its object or array form, with the record reader's texts.
Expected<PickFilesOpts> read_pick_files_opts(const Json& value);

// The chosen paths, [] for a cancelled dialog.
Expected<Json> pick_files(const Context& ctx, const std::optional<PickFilesOpts>& opts);

}  // namespace mirn::desktop
