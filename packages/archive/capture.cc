/*
 * Writes an offline proof of a research page into the project's archives folder: an HTML page and
 * a JSON provenance file that shares its stem. capture_url checks the address and the project,
 * then builds one Namer from the project clock and the URL's host. In mock mode it writes the mock
 * page under the writer lock; otherwise it hands over to capture_live. capture_live finds an
 * archiver and runs it into a scratch folder without the lock. Only afterwards does it take the
 * lock through ArchivesHeld to move the page in and write provenance. claim_name retries a taken
 * name with fresh random digits, up to kNameTries attempts.
 */
#include "archive/capture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/clock.h"
#include "common/errors.h"
#include "common/hash.h"
#include "common/paths.h"
#include "common/process.h"
#include "common/text.h"
#include "extract/research_hosts.h"

namespace mirn::archive {
namespace {

using fs::Path;

// Longest host part kept in a name; a 60-character host is cut to 48 characters.
constexpr std::size_t kHostChars = 48;
// Passed to process::run as the output_limit for the archiver's captured output.
constexpr std::size_t kCapturedBytes = std::size_t{64} * 1024;
// Tries at new random digits when a name is taken (same microsecond).
constexpr int kNameTries = 16;
constexpr std::string_view kForcedReason = "single-file CLI missing; wrote mock under FORCE";
// Returned as the reason when no archiver is found and FORCE is off; the tests compare against
// this exact text.
constexpr std::string_view kMissingReason =
    "set MIRN_SINGLEFILE_BIN to SingleFile CLI path (or MIRN_SINGLEFILE_ALLOW_PATH=1 for PATH), or use --mode mock";

// An unset variable is off. Otherwise the value is trimmed and lowercased, so " Yes " and "TRUE"
// count as on; any word other than 1, true or yes is off.
bool switch_on(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  const std::string word = text::lower(text::strip(value));
  return word == "1" || word == "true" || word == "yes";
}

// Dots become underscores; ASCII letters, digits, '_' and '-' are kept; everything else is
// dropped. For example, "a-b.example" gives "a-b_example". An empty result, from "" or from a host
// made only of non-ASCII letters, becomes "page".
std::string host_part(std::string_view host) {
  std::string out;
  for (const char c : host) {
    if (c == '.') {
      out += '_';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += c;
    }
  }
  if (out.size() > kHostChars) out.resize(kHostChars);
  return out.empty() ? "page" : out;
}

// Both values are HTML-escaped before they go into attributes and text, so "&" and "<" in a URL
// appear as &amp; and &lt;.
std::string mock_page(std::string_view mode, std::string_view url) {
  const std::string m = text::html_escape(mode);
  const std::string u = text::html_escape(url);
  return "<!doctype html>\n"
         "<html lang=\"en\">\n"
         "<head>\n"
         "  <meta charset=\"utf-8\">\n"
         "  <title>Mirn archive mock</title>\n"
         "  <meta name=\"mirn-archive-mode\" content=\"" +
         m +
         "\">\n"
         "  <meta name=\"mirn-source-url\" content=\"" +
         u +
         "\">\n"
         "</head>\n"
         "<body>\n"
         "  <p>Mock SingleFile archive (K202). Not a live page capture.</p>\n"
         "  <p>Source: <code>" +
         u +
         "</code></p>\n"
         "  <p>auto_merge=false \u2014 human Approve only for the tree.</p>\n"
         "</body>\n"
         "</html>\n";
}

// The provenance file sits beside the page with .json in place of .html, so the two always share a
// stem.
Path provenance_path(const Path& page) {
  Path json = page;
  json.replace_extension(".json");
  return json;
}

// created is the project clock's time in UTC ISO form, and auto_merge is always written as false.
void write_provenance(const Project& project, const Path& page, const std::string& url, std::string_view mode) {
  json::write_file(project.env(), provenance_path(page),
                   Json{{"schema", "mirn.archive.v1"},
                        {"url", url},
                        {"mode", mode},
                        {"auto_merge", false},
                        {"created", clock::utc_iso(project.clock().now())}});
}

// Fixes the folder, the instant and the host once per capture. As a result, the names that next()
// makes differ only in two random bytes, which give four hex digits.
class Namer {
 public:
  Namer(const Project& project, const std::string& url)
      : folder_(project.path("archives")), at_(project.clock().instant()), host_(extract::research_url_host(url)) {}
  Path next() const { return folder_ / (stem(at_, hash::to_hex(hash::random_bytes(2)), host_) + ".html"); }
  const Path& folder() const { return folder_; }

 private:
  Path folder_;
  clock::Instant at_;
  std::string host_;
};

// A page put in place under a name of its own, first tried, then new ones,
// claimed by `place`, which fails with EEXIST when something stands there.
template <class Place>
Path claim_name(const Namer& namer, Path first, const Place& place) {
  // The first attempt uses the given path and every later attempt uses namer.next(). Only an
  // IoError with EEXIST continues the loop, and from the sixteenth attempt on even EEXIST is
  // rethrown; any other error is rethrown at once.
  for (int attempt = 1;; ++attempt) {
    Path path = attempt == 1 ? std::move(first) : namer.next();
    try {
      place(path);
    } catch (const IoError& e) {
      if (e.error_number() == EEXIST && attempt < kNameTries) continue;
      throw;
    }
    return path;
  }
}

Path write_mock(const Project& project, const Namer& namer, const std::string& url, std::string_view mode) {
  const std::string page = mock_page(mode, url);
  // The page is built once, before any name is tried, so every retry writes the same bytes.
  Path path = claim_name(namer, namer.next(), [&](const Path& at) { project.env().write_new_atomic(at, page); });
  // Provenance is written only after the page has its final name, because the provenance path is
  // derived from that name.
  write_provenance(project, path, url, mode);
  return path;
}

// Search order: a given path alone; otherwise MIRN_SINGLEFILE_BIN when it is non-blank and names a
// regular file; otherwise a PATH lookup of "single-file", but only when ALLOW_PATH is on. A folder
// or a missing file counts as not found.
std::optional<Path> locate_archiver(const std::optional<std::string>& given) {
  const auto regular = [](std::string_view path) -> std::optional<Path> {
    const Path expanded = paths::expand_user(path);
    // The error_code overload makes a failed stat count as not found rather than throw.
    std::error_code ec;
    if (std::filesystem::is_regular_file(expanded, ec)) return expanded;
    return std::nullopt;
  };
  // A path the caller gives is the only one tried.
  if (given) return regular(*given);
  if (const char* bin = std::getenv(ENV_SINGLEFILE_BIN)) {
    const std::string trimmed = text::strip(bin);
    if (!trimmed.empty()) {
      // A blank value, or one that is not a regular file, falls through to the PATH check.
      if (std::optional<Path> found = regular(trimmed)) return found;
    }
  }
  if (switch_on(ENV_SINGLEFILE_ALLOW_PATH)) return process::which("single-file");
  return std::nullopt;
}

// Why the archiver run did not give a page, or nullopt when it exited 0.
std::optional<std::string> archiver_failure(const process::Result& r, const Path& archiver, double timeout) {
  const std::string name = "'" + archiver.string() + "'";
  if (!r.started) {
    // Uses strerror when an errno is known, giving for example "Permission denied: /path" for a
    // script without execute permission.
    return r.start_errno != 0 ? std::string(std::strerror(r.start_errno)) + ": " + archiver.string() : r.start_error;
  }
  // The timeout is printed by json::format_float, so a timeout of 1 reads "1.0 seconds".
  if (r.timed_out) return name + " timed out after " + json::format_float(timeout) + " seconds";
  if (!r.wait_error.empty()) return name + ": " + r.wait_error;
  if (r.signal != 0) return name + " was ended by signal " + std::to_string(r.signal);
  if (r.exit_code != 0) return name + " exited with status " + std::to_string(r.exit_code);
  return std::nullopt;
}

// The archives folder and what goes into it, under the project's writer lock.
struct ArchivesHeld {
  // The lock is taken before the folder is created, so even a skipped live run leaves an empty
  // archives folder.
  explicit ArchivesHeld(const Project& project, const Namer& namer) : hold(project.lock_existing()) {
    project.env().create_dirs(namer.folder());
  }
  ProjectLock hold;
};

// The archiver, which may take minutes, writes into a scratch folder of the
// run without the project's writer lock; the run takes the lock only to put
// the page and its provenance in place, so that other writers are not kept
// waiting. Whatever a failed or killed archiver left goes with the folder.
ArchiveResult capture_live(const Project& project, const Namer& namer, const std::string& url,
                           const CaptureOptions& options) {
  const std::optional<Path> archiver = locate_archiver(options.archiver);
  if (!archiver) {
    // With no archiver, the lock is still taken and the folder created before the choice between a
    // forced mock and a skip.
    const ArchivesHeld held(project, namer);
    if (switch_on(ENV_SINGLEFILE_FORCE)) {
      const Path page = write_mock(project, namer, url, "forced_mock");
      return {url, page.string(), "forced_mock", std::string(kForcedReason)};
    }
    return {url, std::nullopt, "skipped", std::string(kMissingReason)};
  }
  const ScratchDir scratch(project);
  // The draft carries the name a final page would have, so the page keeps that name unless it is
  // already taken in the archives folder.
  const Path draft = scratch.path() / namer.next().filename();
  // Arguments are the archiver, the checked URL and the draft path. Standard input is null and
  // output is capped. end_group is set, and the timeout test checks that a background child of the
  // archiver ends too.
  const process::Result r = process::run({.argv = {archiver->string(), url, draft.string()},
                                          .timeout_seconds = options.archiver_timeout_seconds,
                                          .program = *archiver,
                                          .input = process::Input::kNull,
                                          .output_limit = kCapturedBytes,
                                          .end_group = true});
  // The writer lock is taken only after the archiver has returned, however long it ran.
  const ArchivesHeld held(project, namer);
  if (const std::optional<std::string> failure = archiver_failure(r, *archiver, options.archiver_timeout_seconds)) {
    return {url, std::nullopt, "skipped", "single-file failed: " + *failure};
  }
  // A zero exit with no regular file at the draft path is still reported as a skip.
  if (project.env().stat(draft, false).type != fs::FileType::kRegular) {
    return {url, std::nullopt, "skipped", "single-file exited OK but output missing"};
  }
  // Tries the draft's own name in the archives folder first, then fresh names. rename_new moves
  // the draft only where nothing already stands.
  const Path page = claim_name(namer, namer.folder() / draft.filename(),
                               [&](const Path& at) { project.env().rename_new(draft, at); });
  write_provenance(project, page, url, "live");
  return {url, page.string(), "live", std::nullopt};
}

}  // namespace

// An absent path or reason becomes JSON null, so all five keys are always present.
Json ArchiveResult::to_json() const {
  return Json{{"url", url},
              {"path", path ? Json(*path) : Json()},
              {"mode", mode},
              {"skipped_reason", skipped_reason ? Json(*skipped_reason) : Json()},
              {"auto_merge", false}};
}

// The stamp is the UTC date and time in 15 characters, followed by six zero-padded microsecond
// digits, so 42 micros become "000042". After that come "_", the random hex, "_" and the host
// part.
std::string stem(const clock::Instant& at, std::string_view random_hex, std::string_view host) {
  std::tm tm{};
  const std::time_t seconds = at.seconds;
  ::gmtime_r(&seconds, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &tm);
  char micros[8];
  std::snprintf(micros, sizeof micros, "%06ld", at.micros);
  return std::string(stamp) + micros + "_" + std::string(random_hex) + "_" + host_part(host);
}

ArchiveResult capture_url(const Project& project, std::string_view url, const CaptureOptions& options) {
  // The address is checked before the project, so a refused address is reported even for a project
  // that exists, and nothing is written in either case.
  const std::string checked = extract::validate_research_https_url(url);
  project.require_exists();
  const Namer namer(project, checked);
  // Only the exact string "mock" writes a mock page; every other mode goes to capture_live.
  if (options.mode == "mock") {
    const ArchivesHeld held(project, namer);
    const Path page = write_mock(project, namer, checked, "mock");
    return {checked, page.string(), "mock", std::nullopt};
  }
  return capture_live(project, namer, checked, options);
}

}  // namespace mirn::archive
