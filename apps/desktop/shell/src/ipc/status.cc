/*
 * Reads engine and project state for the interface. engine_status resolves the engine and sorts it
 * into missing, dev (after a --help probe of the runner), ready (a regular file) or broken.
 * project_status finds the project under the vault root and streams gedcom/truth.ged in 1 MiB
 * pieces through TreeScanner, which keeps each individual's xref and first usable name. It also
 * counts proposal files holding a pending status, read through one directory descriptor.
 */
#include "ipc/status.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  // The wait is converted to seconds as a double, so fractions of a second are kept.
  options.timeout_seconds = std::chrono::duration<double>(ctx.waits.help_probe).count();
  const process::Result run = process::run(options);
  // Passes only if the probe started, did not time out, had no wait error, had no signal and
  // exited 0.
  return run.started && !run.timed_out && run.wait_error.empty() && run.signal == 0 && run.exit_code == 0;
}

// Removes white space at the end of a valid UTF-8 line.
std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    const auto last = static_cast<unsigned char>(s.back());
    if (last < 0x80) {
      // ASCII white space here is space and 0x09 to 0x0D, which covers tab and carriage return: "0
      // HEAD\r" trims to "0 HEAD".
      if (last != ' ' && (last < 0x09 || last > 0x0D)) break;
      s.remove_suffix(1);
      continue;
    }
    // Walks back over continuation bytes (10xxxxxx) to the lead byte of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const text::Char c = text::char_at(s, start);
    // Stops at an invalid sequence, at a character that does not end exactly at the end, or at one
    // that is not white space.
    if (!c.valid || start + c.size != s.size() || !text::is_white_space(c.code_point)) break;
    s.remove_suffix(c.size);
  }
  return s;
}

// "INDI" with white space around it (the end is trimmed already).
bool is_indi_tag(std::string_view s) {
  // Skips leading ASCII white space up to 'I'. Any other ASCII byte gives false, so " FAM" is
  // refused at 'F'.
  while (!s.empty() && static_cast<unsigned char>(s.front()) < 0x80 && s.front() != 'I') {
    if (!text::is_white_space(static_cast<unsigned char>(s.front()))) return false;
    s.remove_prefix(1);
  }
  if (!s.empty() && static_cast<unsigned char>(s.front()) >= 0x80) return text::trim(s) == "INDI";
  // The rest must be exactly "INDI": " INDIX" fails.
  return s == "INDI";
}

bool holds_pending_marker(std::string_view text) {
  // Only these two spellings count; other spacing around the colon is not matched.
  return text.find("\"status\": \"pending\"") != std::string_view::npos ||
         text.find("\"status\":\"pending\"") != std::string_view::npos;
}

// The people of a tree file, read in pieces, checked as UTF-8 a block of
// whole lines at a time (a line feed never stands inside a character);
// nullopt when the file cannot be read or is not UTF-8.
std::optional<std::vector<TreePerson>> read_tree_people(const Path& tree) {
  TreeScanner scanner;
  std::string carry;  // the start of a line that goes on in the next piece
  bool valid = true;
  const auto feed_lines = [&](std::string_view lines) {
    for (std::size_t nl; (nl = lines.find('\n')) != std::string_view::npos; lines.remove_prefix(nl + 1))
      scanner.line(lines.substr(0, nl));
  };
  try {
    fs::Env::posix().stream_file(tree, 1 << 20, [&](std::string_view chunk) {
      if (!valid) return;
      const std::size_t first = chunk.find('\n');
      // A piece with no line feed only extends the pending line, which is checked once its end
      // arrives.
      if (first == std::string_view::npos) {
        carry.append(chunk);
        return;
      }
      carry.append(chunk.substr(0, first));
      const std::size_t last = chunk.rfind('\n');
      // block runs from after the first line feed through the last one. Example: carry "a" and
      // piece "b\nc\nd" give carry "ab", block "c\n", and keep "d" for the next piece. With one
      // line feed, block is empty.
      const std::string_view block = chunk.substr(first + 1, last - first);
      // Checked before any of it reaches the scanner. The result is nullopt once any part is
      // invalid, even though earlier lines were scanned.
      valid = text::is_valid_utf8(carry) && text::is_valid_utf8(block);
      if (!valid) return;
      scanner.line(carry);
      feed_lines(block);
      carry.assign(chunk.substr(last + 1));
    });
  } catch (const std::exception&) {
    // A read failure inside stream_file arrives as an exception.
    return std::nullopt;
  }
  if (!carry.empty()) {  // a last line without its line feed
    valid = valid && text::is_valid_utf8(carry);
    if (valid) scanner.line(carry);
  }
  if (!valid) return std::nullopt;
  return std::move(scanner).finish();
}

}  // namespace

void TreeScanner::line(std::string_view line) {
  // Only level-0 lines and name lines matter; trimming keeps the first byte.
  if (line.empty() || (line[0] != '0' && (line[0] != '1' || !open_ || open_->name))) return;
  line = trim_end(line);
  if (line.starts_with("0 ")) {
    // Every level-0 line closes the open person, named or not, so a person without any NAME is
    // still kept.
    if (open_) people_.push_back(std::move(*open_));
    open_.reset();
    if (!line.starts_with("0 @")) return;
    const std::string_view rest = line.substr(3);
    const std::size_t at = rest.find('@');
    // Example: "0 @I12@ INDI" gives rest "I12@ INDI", at 3, tag " INDI" and xref "@I12@". "0 @@
    // INDI" has at 0 and opens nothing.
    if (at != std::string_view::npos && at > 0 && is_indi_tag(rest.substr(at + 1)))
      open_ = TreePerson{"@" + std::string(rest.substr(0, at)) + "@", std::nullopt};
  } else if (open_ && !open_->name && line.starts_with("1 NAME ")) {
    std::string name;
    // "John /Smith/" becomes "John Smith" before the trim.
    for (const char c : line.substr(7))
      if (c != '/') name += c;
    std::string trimmed = text::trim(name);
    // A name that trims to empty leaves the person unnamed, so a later NAME line can still fill
    // it.
    if (!trimmed.empty()) open_->name = std::move(trimmed);
  }
}

std::vector<TreePerson> TreeScanner::finish() && {
  // The last record has no level-0 line after it, so it is closed here.
  if (open_) people_.push_back(std::move(*open_));
  open_.reset();
  return std::move(people_);
}

std::vector<TreePerson> scan_tree(std::string_view text) {
  TreeScanner scanner;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    scanner.line(text.substr(0, nl));
    // A last line without a line feed is still fed. A text ending in a line feed adds no empty
    // line.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return std::move(scanner).finish();
}

std::size_t count_pending_proposals(const Path& folder) {
  // Opened through the folder and read into one buffer: a queue of ten
  // thousand proposals costs one path walk, not ten thousand.
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A missing or unreadable folder counts as 0.
  if (dir_fd < 0) return 0;
  DIR* dir = ::fdopendir(dir_fd);
  // fdopendir did not take the descriptor, so it is closed here; after a success, closedir closes
  // it.
  if (!dir) {
    ::close(dir_fd);
    return 0;
  }
  std::size_t pending = 0;
  std::string text;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // The extension "json" exactly: not ".json" alone, which has none.
    if (name.size() <= 5 || !name.ends_with(".json")) continue;
    // O_NONBLOCK keeps the open of a FIFO from blocking, and fstat then skips anything that is not
    // a regular file.
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    bool read_whole = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // One buffer serves every file, sized from fstat.
      text.resize(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      // Reads until the fstat size is reached, until end of file, or until an error; EINTR retries
      // the read.
      for (ssize_t r; got < text.size() && (r = ::read(fd, text.data() + got, text.size() - got)) != 0;) {
        if (r < 0) {
          if (errno == EINTR) continue;
          break;
        }
        got += static_cast<std::size_t>(r);
      }
      // A file shorter than fstat reported is not counted.
      read_whole = got == text.size();
    }
    ::close(fd);
    if (read_whole && text::is_valid_utf8(text) && holds_pending_marker(text)) ++pending;
  }
  ::closedir(dir);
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
  // The runner must answer --help. Any other engine only has to be a regular file now.
  if (engine->via == "uv-run") {
    if (help_probe_passes(ctx, *engine)) tier = "dev";
  } else if (fs::Env::posix().is_regular_file(engine->program)) {
    tier = "ready";
  }
  if (tier == "dev") reply["error"] = kDevEngineText;
  if (tier == "broken") reply["error"] = kBrokenEngineText;
  // ok is true only for ready; dev also carries an error text.
  reply["ok"] = tier == "ready";
  reply["program"] = text::sanitize(engine->program.native());
  reply["tier"] = tier;
  reply["via"] = engine->via;
  return reply;
}

Expected<Json> project_status(const Context& ctx, const std::string& project_id,
                              const std::optional<std::string>& vault_root) {
  // Only input checks fail. A missing project or tree still gives a reply.
  if (auto ok = validate_project_id(project_id); !ok) return unexpected(ok.error());
  const std::string given = vault_root ? text::trim(*vault_root) : std::string();
  Path root;
  // A blank or all-white-space vault root uses the default root.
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
  // An unreadable tree, or one not in UTF-8, has no people to show.
  if (has_truth) people = read_tree_people(tree).value_or(std::vector<TreePerson>());
  Json list = Json::array();
  auto& entries = list.get_ref<Json::array_t&>();
  entries.reserve(people.size());
  for (TreePerson& person : people) {
    Json entry = Json::object();
    auto& members = entry.get_ref<Json::object_t&>();
    members.reserve(2);
    // The object is filled by emplace_back, so "name" comes before "xref" in each entry.
    members.emplace_back("name", person.name ? Json(std::move(*person.name)) : Json(nullptr));
    members.emplace_back("xref", std::move(person.xref));
    entries.push_back(std::move(entry));
  }
  Json reply = Json::object();
  reply["hasPeople"] = !people.empty();
  reply["hasTruth"] = has_truth;
  // Counts every individual found, named or not; hasPeople is true whenever this count is above
  // zero.
  reply["indiCount"] = people.size();
  // Gives 0 when the project has no proposals folder.
  reply["pendingProposals"] = count_pending_proposals(project / "proposals");
  reply["people"] = std::move(list);
  reply["projectId"] = project_id;
  reply["vaultRoot"] = text::sanitize(root.native());
  return reply;
}

}  // namespace mirn::desktop
