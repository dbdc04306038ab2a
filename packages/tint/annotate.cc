/*
 * Picks between built-in needle matching and a live Tint runner, and turns the runner's JSON into
 * entities. annotate trims the text and then chooses a mode. An explicit mock or live wins.
 * Otherwise, no MIRN_TINT_HOME means mock, a force word means live, and free memory from the
 * meminfo file or vm_stat decides between live and skipped. A live run writes the text into a
 * private temporary folder and starts tint.sh, or java with a class path, as a child process with
 * a time-out. It then reads the output file through parse_tint_json, which joins consecutive
 * tokens of one label within a sentence. Mock and skipped both return the needle matches, while a
 * live failure throws.
 */
#include "tint/annotate.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/literal.h"
#include "common/paths.h"
#include "common/process.h"
#include "common/text.h"

namespace mirn::tint {

// Two runs of non-O tokens, one LOC token and two adjacent PER tokens, so the parser yields two
// entities, the second spanning offsets 20 to 34.
const std::string_view SYNTHETIC_TINT_JSON = R"({
  "sentences": [
    {
      "index": 0,
      "tokens": [
        {"word": "A", "ner": "O", "characterOffsetBegin": 0, "characterOffsetEnd": 1},
        {"word": "Sellia", "ner": "LOC", "characterOffsetBegin": 2, "characterOffsetEnd": 8},
        {"word": "è", "ner": "O", "characterOffsetBegin": 9, "characterOffsetEnd": 10},
        {"word": "comparso", "ner": "O", "characterOffsetBegin": 11, "characterOffsetEnd": 19},
        {"word": "Giuseppe", "ner": "PER", "characterOffsetBegin": 20, "characterOffsetEnd": 28},
        {"word": "Rossi", "ner": "PER", "characterOffsetBegin": 29, "characterOffsetEnd": 34},
        {"word": ".", "ner": "O", "characterOffsetBegin": 34, "characterOffsetEnd": 35}
      ]
    }
  ]
}
)";

namespace {

using Path = std::filesystem::path;

// Each needle's first occurrence, in this order.
struct Needle {
  std::string_view text;
  std::string_view label;
};
// mock_entities walks this array in order, so results follow this order rather than their position
// in the text.
constexpr Needle kNeedles[] = {
    {"Giuseppe Rossi", "PER"}, {"Marco Rossi", "PER"}, {"Sellia", "LOC"}, {"Milano", "LOC"}, {"marzo", "DATE"},
};

// Caps both the child's captured output and the head read of the meminfo file at 64 KiB.
constexpr std::size_t kCapturedBytes = std::size_t{64} * 1024;
// Longest stretch of runner output quoted in a failure message.
constexpr std::size_t kDetailChars = 500;
constexpr double kProbeTimeoutSeconds = 5;

// A setting, trimmed; empty counts as unset.
std::optional<std::string> setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // A whitespace-only value is treated as unset, so callers never see an empty setting.
  std::string trimmed = text::strip(value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool forced() {
  const std::optional<std::string> value = setting(ENV_TINT_FORCE);
  if (!value) return false;
  const std::string word = text::lower(*value);
  // Compared after trimming and lowering, so " On " and "TRUE" force live while "2" or "0" do not.
  return word == "1" || word == "on" || word == "yes" || word == "true";
}

std::vector<TintEntity> mock_entities(std::string_view text) {
  std::vector<TintEntity> found;
  for (const Needle& needle : kNeedles) {
    const std::size_t at = text.find(needle.text);
    if (at == std::string_view::npos) continue;
    const auto start = static_cast<long long>(text::length(text.substr(0, at)));
    found.push_back({std::string(needle.text), std::string(needle.label), start,
                     start + static_cast<long long>(text::length(needle.text))});
  }
  return found;
}

// Whole numbers, numbers with a fraction (toward zero) and texts of decimal
// digits with an optional sign.
long long offset_of(const Json& value) {
  // Signed integers, and unsigned ones that fit in long long, are taken as they are. Larger
  // unsigned values match no branch and are refused.
  if (value.is_number_integer() &&
      !(value.is_number_unsigned() && value.get<unsigned long long>() > std::numeric_limits<long long>::max())) {
    return value.get<long long>();
  }
  if (value.is_number_float()) {
    // trunc rounds toward zero, so 18.9 gives 18. The bound keeps the cast inside the long long
    // range.
    const double d = std::trunc(value.get<double>());
    if (std::isfinite(d) && std::abs(d) < 9.2e18) return static_cast<long long>(d);
  }
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    std::string_view digits = s;
    // The sign is dropped only for the digit check. parse_int still gets the whole string, so
    // "+25" yields 25.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    bool all_digits = !digits.empty();
    // Every decoded character must be a decimal digit, so "", "12a", " 1" and a bare sign all fail
    // here.
    for (const char32_t c : text::decode(digits)) all_digits = all_digits && text::is_decimal(c);
    if (all_digits) {
      if (const std::optional<long long> n = text::parse_int(s)) return *n;
    }
  }
  // Booleans, arrays, objects and non-numeric strings end here.
  throw InvalidValueError("invalid character offset in Tint output: " + literal(value));
}

std::optional<long long> offset_member(const Json& token, const char* key) {
  const auto it = token.find(key);
  // A missing key and a JSON null both give nullopt. Any other value goes through offset_of and
  // may throw.
  if (it == token.end() || it->is_null()) return std::nullopt;
  return offset_of(*it);
}

std::string text_member(const Json& token, const char* key) {
  const auto it = token.find(key);
  // Non-string values read as empty, which the parser treats like an absent member.
  return it != token.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The run's own folder under TMPDIR (mode 0700), removed on every path.
class RunFolder {
 public:
  // mkdtemp creates the directory with mode 0700 and rewrites the XXXXXX in place, which is why
  // the pattern is a mutable string.
  RunFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mirn-tint-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw IoError("cannot create a temporary folder in " + std::filesystem::temp_directory_path().string() + ": " +
                        std::strerror(errno),
                    errno);
    }
    path_ = pattern;
  }
  // Removal errors are swallowed so the destructor never throws, even while an exception from the
  // run is unwinding.
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Not copyable, so exactly one object owns and removes the folder.
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const Path& path() const { return path_; }

 private:
  Path path_;
};

void write_private_file(const Path& path, std::string_view bytes) {
  // O_EXCL makes the open fail if the name already exists, so the file is always newly created
  // with mode 0600.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw IoError("cannot write " + path.string() + ": " + std::strerror(errno), errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // An interrupted write is retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may overwrite it.
      const int err = errno;
      ::close(fd);
      throw IoError("cannot write " + path.string() + ": " + std::strerror(err), err);
    }
    // A short write leaves the rest for the next iteration.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) throw IoError("cannot write " + path.string() + ": " + std::strerror(errno), errno);
}

// MIRN_TINT_JAVA wins, then java on PATH. A bare "java" is left for process start to resolve or
// fail with ENOENT.
std::string java_program() {
  if (std::optional<std::string> java = setting(ENV_TINT_JAVA)) return *java;
  if (const std::optional<Path> found = process::which("java")) return found->string();
  return "java";
}

// The runner's class path when there is no script.
std::string class_path(const Path& home) {
  if (std::optional<std::string> cp = setting(ENV_TINT_CP)) return *cp;
  std::error_code ec;
  for (const Path& lib : {home / "lib", home / "tint-runner" / "target" / "lib", home / "target" / "lib",
                          home / "src" / "main" / "scripts" / "lib"}) {
    if (std::filesystem::is_directory(lib, ec)) return (lib / "*").string();
  }
  throw NotFoundError("Tint lib/ not found under " + home.string() +
                      " (set MIRN_TINT_HOME to a Tint runner with lib/*, or set MIRN_TINT_CP)");
}

std::vector<TintEntity> run_live(const std::string& trimmed, const std::optional<std::string>& tint_home,
                                 const Machine& machine) {
  // The tint_home argument takes precedence over MIRN_TINT_HOME here, though annotate's mode
  // choice looks only at the variable.
  const std::optional<std::string> home_setting = tint_home ? tint_home : setting(ENV_TINT_HOME);
  if (!home_setting) throw InvalidValueError("live Tint requires MIRN_TINT_HOME or tint_home=");
  const Path home = paths::expand_user(*home_setting);
  std::error_code ec;
  // The error code is ignored, so an unreadable path also counts as not a directory.
  if (!std::filesystem::is_directory(home, ec)) throw NotFoundError("Tint home is not a directory: " + home.string());

  const std::string java = java_program();
  const RunFolder folder;
  const Path input = folder.path() / "in.txt";
  const Path output = folder.path() / "out.json";
  // The folder and both files are removed when folder is destroyed, on return or throw alike.
  write_private_file(input, trimmed);

  process::Options options{.input = process::Input::kNull, .output_limit = kCapturedBytes, .end_group = true};
  options.timeout_seconds = machine.runner_timeout_seconds;
  std::optional<Path> script;
  // The first of the two script locations that exists is used.
  for (const Path& candidate : {home / "tint.sh", home / "src" / "main" / "scripts" / "tint.sh"}) {
    if (std::filesystem::exists(candidate, ec)) {
      script = candidate;
      break;
    }
  }
  if (script) {
    options.argv = {script->string(), "-f", "json", "-i", input.string(), "-o", output.string()};
    options.program = *script;
    // The script gets the heap limit through JAVA_OPTS, ahead of any existing value. The strip
    // drops the trailing space when JAVA_OPTS is unset, leaving "-Xmx2g".
    const char* old = std::getenv("JAVA_OPTS");
    options.env_changes = {
        {"JAVA_OPTS", text::strip("-Xmx" + std::string(DEFAULT_XMX) + " " + (old != nullptr ? old : ""))}};
  } else {
    // With no script, java runs TINT_MAIN directly with the same arguments and the same heap
    // limit.
    options.argv = {java,
                    "-Xmx" + std::string(DEFAULT_XMX),
                    "-cp",
                    class_path(home),
                    std::string(TINT_MAIN),
                    "-f",
                    "json",
                    "-i",
                    input.string(),
                    "-o",
                    output.string()};
  }

  const process::Result r = process::run(options);
  // ENOENT becomes NotFoundError, a start failure without errno passes its text on, and other
  // errnos name the program.
  if (!r.started) {
    if (r.start_errno == ENOENT) throw NotFoundError("java/tint.sh not found for Tint live mode (" + java + ")");
    if (r.start_errno == 0) throw RuntimeError(r.start_error);
    throw RuntimeError(std::string(std::strerror(r.start_errno)) + ": " + options.argv[0]);
  }
  // A RootError, so the command prints the kind prefix before the message.
  if (r.timed_out) {
    throw RootError(ErrorKind::kRuntime,
                    "TintRunner timed out after " + json::format_float(machine.runner_timeout_seconds) + " seconds");
  }
  if (!r.wait_error.empty()) throw IoError("TintRunner: " + r.wait_error);
  // A death by signal is reported as its negated number, so signal 9 shows as rc=-9.
  const int status = r.signal != 0 ? -r.signal : r.exit_code;
  if (status != 0) {
    // stderr is preferred and stdout is the fallback, cut to kDetailChars.
    std::string detail = text::strip(r.err);
    if (detail.empty()) detail = text::strip(r.out);
    throw RuntimeError("TintRunner failed (rc=" + std::to_string(status) + "): " + text::prefix(detail, kDetailChars));
  }
  // A zero exit without the output file is still a failure.
  if (!std::filesystem::is_regular_file(output, ec)) throw RuntimeError("TintRunner produced no output file");
  return parse_tint_json(fs::Env::posix(), output);
}

std::string skipped_reason(const Machine& machine) {
  // Reads memory again, so the reason reflects the state at this call.
  const std::optional<long long> free = free_ram_mb(machine.meminfo);
  if (!free) return "free RAM unknown; set MIRN_TINT_FORCE=1 to run live Tint";
  return "insufficient free RAM (" + std::to_string(*free) + " MiB < " + std::to_string(MIN_FREE_RAM_MB) +
         "); set MIRN_TINT_FORCE=1 to override";
}

// vm_stat's free and inactive pages, for machines without /proc/meminfo.
std::optional<long long> vm_stat_free_mb() {
  // Without vm_stat on PATH, memory is unknown.
  if (!process::which("vm_stat")) return std::nullopt;
  const process::Result r = process::run({.argv = {"vm_stat"},
                                          .timeout_seconds = kProbeTimeoutSeconds,
                                          .input = process::Input::kNull,
                                          .output_limit = kCapturedBytes,
                                          .end_group = true});
  if (!r.started || r.timed_out || r.exit_code != 0) return std::nullopt;
  // 4096 stays the page size unless a "page size of" line gives another.
  long long page_size = 4096;
  long long free = 0;
  long long inactive = 0;
  for (const std::string& line : text::splitlines(r.out)) {
    if (text::lower(line).find("page size of") != std::string::npos) {
      if (const std::optional<long long> n = text::parse_int(text::decimal_digits(line))) page_size = *n;
    }
    for (auto [prefix, count] : {std::pair{std::string_view("Pages free:"), &free},
                                 std::pair{std::string_view("Pages inactive:"), &inactive}}) {
      if (!line.starts_with(prefix)) continue;
      std::string value = text::strip(std::string_view(line).substr(prefix.size()));
      // vm_stat ends counts with a period, as in "65536.".
      if (value.ends_with('.')) value.pop_back();
      // A count that is not a number: the memory is unknown.
      const std::optional<long long> n = text::parse_int(value);
      if (!n) return std::nullopt;
      *count = *n;
    }
  }
  // For 65536 free and 64 inactive pages of 16384 bytes: 65600 × 16384 / 1048576 = 1025 MiB.
  return (free + inactive) * page_size / (1024LL * 1024);
}

}  // namespace

Json TintEntity::to_json() const {
  return Json{
      {"text", text}, {"label", label}, {"start", start ? Json(*start) : Json()}, {"end", end ? Json(*end) : Json()}};
}

Json TintResult::to_json() const {
  Json list = Json::array();
  for (const TintEntity& e : entities) list.push_back(e.to_json());
  return Json{{"text", text},        {"entities", std::move(list)},
              {"mode", mode},        {"skipped_reason", skipped_reason ? Json(*skipped_reason) : Json()},
              {"raw_path", nullptr}, {"auto_merge", false}};
}

std::vector<TintEntity> parse_tint_json(const Json& document) {
  // A RootError, so the command prints it with the kind prefix.
  if (!document.is_object()) throw RootError(ErrorKind::kInvalidValue, "Tint output is not a JSON object");
  std::vector<TintEntity> entities;
  const auto sentences = document.find("sentences");
  // Missing or non-array sentences give an empty list, not an error.
  if (sentences == document.end() || !sentences->is_array()) return entities;
  for (const Json& sentence : *sentences) {
    // Malformed sentences are skipped.
    if (!sentence.is_object() || !sentence.contains("tokens") || !sentence["tokens"].is_array()) continue;
    // open is the entity being built and words holds its tokens. close joins the words with single
    // spaces, pushes the entity and resets both.
    std::optional<TintEntity> open;
    std::vector<std::string> words;
    const auto close = [&] {
      if (!open) return;
      open->text = text::join(words, " ");
      entities.push_back(std::move(*open));
      open.reset();
      words.clear();
    };
    for (const Json& token : sentence["tokens"]) {
      if (!token.is_object()) continue;
      std::string label = text_member(token, "ner");
      // A missing or non-string ner counts as O.
      if (label.empty()) label = "O";
      std::string word = text_member(token, "word");
      // originalText is read only when word is missing or empty.
      if (word.empty()) word = text_member(token, "originalText");
      // An O token or one with no word ends any open entity.
      if (label == "O" || word.empty()) {
        close();
        continue;
      }
      // A token with the same label extends the entity. end moves only when the token has one, so
      // in the test "Anna Bruno" keeps end 4 from the first token.
      if (open && open->label == label) {
        words.push_back(std::move(word));
        if (const std::optional<long long> end = offset_member(token, "characterOffsetEnd")) open->end = end;
        continue;
      }
      // A different label closes the previous entity before opening a new one, so adjacent LOC and
      // PER tokens stay separate.
      close();
      open = TintEntity{.text = {},
                        .label = label,
                        .start = offset_member(token, "characterOffsetBegin"),
                        .end = offset_member(token, "characterOffsetEnd")};
      words.push_back(std::move(word));
    }
    // Entities never span sentences.
    close();
  }
  return entities;
}

std::vector<TintEntity> parse_tint_json(fs::Env& env, const std::filesystem::path& path) {
  return parse_tint_json(json::parse(env.read_file(path), path));
}

std::optional<long long> free_ram_mb(const std::filesystem::path& meminfo) {
  // Only the first MemAvailable line counts. An unreadable file, or a line without a number, gives
  // nullopt without trying vm_stat. A missing file, or one without that line, falls through to
  // vm_stat.
  if (fs::Env::posix().exists(meminfo)) {
    std::string content;
    try {
      content = fs::Env::posix().read_head(meminfo, kCapturedBytes);
    } catch (const Error&) {
      return std::nullopt;
    }
    for (const std::string& line : text::splitlines(content)) {
      if (!line.starts_with("MemAvailable:")) continue;
      const std::vector<std::string> fields = text::split_ws(line);
      const std::optional<long long> kb = fields.size() >= 2 ? text::parse_int(fields[1]) : std::nullopt;
      if (!kb) return std::nullopt;
      // Integer division truncates, so 1048575 kB gives 1023 MiB.
      return *kb / 1024;
    }
  }
  return vm_stat_free_mb();
}

TintResult annotate(std::string_view text, const std::optional<std::string>& mode,
                    const std::optional<std::string>& tint_home, const Machine& machine) {
  TintResult result;
  result.text = text::strip(text);
  // A blank text fails before any mode is chosen.
  if (result.text.empty()) throw InvalidValueError("text must be non-empty");
  std::string chosen;
  // Any other mode string falls through to the automatic choice.
  if (mode == "mock" || mode == "live") {
    chosen = *mode;
  } else if (!setting(ENV_TINT_HOME)) {
    chosen = "mock";
  } else if (forced()) {
    chosen = "live";
  } else {
    const std::optional<long long> free = free_ram_mb(machine.meminfo);
    // Unknown memory counts as too little, so the result is skipped.
    chosen = free && *free >= MIN_FREE_RAM_MB ? "live" : "skipped";
  }
  result.mode = chosen;
  if (chosen == "live") {
    // A live failure propagates; there is no fallback to the needles.
    result.entities = run_live(result.text, tint_home, machine);
    return result;
  }
  // Skipped still returns the needle matches, alongside the reason.
  if (chosen == "skipped") result.skipped_reason = skipped_reason(machine);
  result.entities = mock_entities(result.text);
  return result;
}

std::string read_text_file(fs::Env& env, const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = env.read_file(path);
  } catch (const Error& e) {
    // Any read failure is rewrapped as a RootError that keeps its kind and message.
    throw RootError(e.kind(), e.what());
  }
  if (!text::is_valid_utf8(bytes)) throw RootError(ErrorKind::kInvalidValue, path.string() + " is not valid UTF-8");
  return bytes;
}

}  // namespace mirn::tint
