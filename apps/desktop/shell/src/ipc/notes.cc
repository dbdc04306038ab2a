/*
 * Stages a typed note as a new file in a private folder and runs the native file picker; both
 * answer paths that pass the traversal guard. stage_text_note checks the text and the name before
 * it opens the folder, so a refusal writes nothing. note_file_name supplies the name.
 * read_pick_files_opts turns the request's JSON into options, and pick_files maps them onto the
 * request for the dialog held by the context.
 */
#include "ipc/notes.h"

#include <cstring>

#include "common/text.h"
#include "ipc/path_guard.h"
#include "ipc/private_dir.h"
#include "ipc/record.h"

namespace mirn::desktop {
namespace {

constexpr char kDefaultNoteName[] = "what-i-know.txt";
constexpr char kDefaultTitle[] = "Add files to Mirn inbox";

// Only ASCII letters, digits, "_", "-" and "."; a path separator never passes.
bool is_name_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// Both fields are required. The record reader's messages pass through unchanged, so a filter
// without a name fails with "missing field `name`".
Expected<PickFilesFilter> read_filter(const Json& value) {
  static constexpr FieldSpec kFields[] = {{"name", true}, {"extensions", true}};
  auto fields = read_record(value, "PickFilesFilter", kFields);
  if (!fields) return unexpected(fields.error());
  auto name = read_string(*(*fields)[0]);
  if (!name) return unexpected(name.error());
  auto extensions = read_strings(*(*fields)[1]);
  if (!extensions) return unexpected(extensions.error());
  return PickFilesFilter{std::move(*name), std::move(*extensions)};
}

}  // namespace

std::string note_file_name(const std::optional<std::string>& filename) {
  std::string name;
  // Works on decoded code points, so one non-ASCII character becomes a single "-", not one per
  // byte: "Café notes.txt" gives "Caf--notes.txt".
  for (const char32_t c : text::decode(filename ? *filename : std::string(kDefaultNoteName))) {
    if (is_name_char(c)) {
      name += static_cast<char>(c);
    } else {
      name += '-';
    }
  }
  // The test is case-sensitive: "NOTE.TXT" becomes "NOTE.TXT.txt". An empty name becomes ".txt",
  // which the hidden-name check below refuses.
  if (!name.ends_with(".txt")) name += ".txt";
  return name;
}

Expected<std::string> stage_text_note(const Context& ctx, const std::string& text,
                                      const std::optional<std::string>& filename) {
  // Blankness is checked first, so 200000 spaces report empty rather than too long.
  if (text::trim(text).empty()) return unexpected(std::string("note text is empty"));
  // The limit counts bytes. 100000 ASCII bytes pass, while 50001 two-byte characters (100002
  // bytes) fail.
  if (text.size() > kNoteLimitBytes) return unexpected(std::string("note too long (max 100000 characters)"));
  const std::string name = note_file_name(filename);
  // All checks run before the folder is opened, so a refused note leaves no file.
  // "../../etc/passwd" becomes "..-..-etc-passwd.txt" and is caught by the ".." test.
  if (name.find("..") != std::string::npos || name.starts_with('.')) return unexpected(std::string("invalid filename"));
  auto dir = open_private_dir(ctx);
  if (!dir) return unexpected(dir.error());
  // A fresh uuid makes each staging a new file, even for the same text and name.
  const std::string file = "mirn-note-" + ctx.uuid4() + "-" + name;
  // write_new_file reports an errno, which reaches the caller as its system message.
  if (auto written = dir->write_new_file(file, text); !written)
    return unexpected(std::string(std::strerror(written.error().error)));
  // The staged path goes through the same sanitising and guard as picked files before it is
  // answered.
  std::string path = text::sanitize((dir->path() / file).native());
  if (auto ok = reject_path_traversal(path); !ok) return unexpected(ok.error());
  return path;
}

Expected<PickFilesOpts> read_pick_files_opts(const Json& value) {
  static constexpr FieldSpec kFields[] = {{"title", false}, {"filters", false}};
  auto fields = read_record(value, "PickFilesOpts", kFields);
  if (!fields) return unexpected(fields.error());
  PickFilesOpts opts;
  auto title = read_optional_string((*fields)[0]);
  if (!title) return unexpected(title.error());
  opts.title = std::move(*title);
  // A null filters counts as absent. Anything else must be an array, and the first bad filter
  // fails the whole read.
  if (const Json* filters = (*fields)[1]; filters && !filters->is_null()) {
    if (!filters->is_array())
      return unexpected("invalid type: " + std::string(kind_of(*filters)) + ", expected a sequence");
    std::vector<PickFilesFilter> list;
    for (const Json& item : *filters) {
      auto filter = read_filter(item);
      if (!filter) return unexpected(filter.error());
      list.push_back(std::move(*filter));
    }
    opts.filters = std::move(list);
  }
  return opts;
}

Expected<Json> pick_files(const Context& ctx, const std::optional<PickFilesOpts>& opts) {
  FileDialogRequest request;
  // The default title is used only when none was given; an empty title is kept as it is.
  request.title = opts && opts->title ? *opts->title : kDefaultTitle;
  if (opts && opts->filters) {
    for (const PickFilesFilter& filter : *opts->filters)
      if (!filter.extensions.empty()) request.filters.push_back(filter);
  }
  if (!ctx.file_dialog) return unexpected(std::string("file dialog not available"));
  auto chosen = ctx.file_dialog->pick(request);
  if (!chosen) return unexpected(chosen.error());
  Json paths = Json::array();
  // An empty optional means a cancelled dialog, which is answered as [].
  if (!*chosen) return paths;
  for (const PickedFile& file : **chosen) {
    // One unusable file fails the whole pick; no partial list is returned.
    if (!file.path) return unexpected(std::string("invalid file path: not a local file"));
    std::string path = text::sanitize(*file.path);
    if (auto ok = reject_path_traversal(path); !ok) return unexpected(ok.error());
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace mirn::desktop
