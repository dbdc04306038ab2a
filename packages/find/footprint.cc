/*
 * Checks the user name, requires the project, then either plans the sherlock call or runs it, and
 * records the outcome in footprint.json. A PATH lookup decides between planned and not_on_path;
 * only an approved call without a dry run starts the process, with stdin closed, a timeout and a
 * byte cap on its output. A missing, failing or hanging program is stored in the report's fields
 * rather than thrown. Every branch of footprint_report ends in the same atomic write, so each run
 * replaces the earlier report.
 */
#include "find/footprint.h"

#include "common/errors.h"
#include "common/fs.h"
#include "common/process.h"
#include "common/regex.h"
#include "common/text.h"

namespace mirn::find {
namespace {

// The excerpt length is counted in characters, not bytes.
constexpr std::size_t kExcerptChars = 2000;
// A UTF-8 character takes at most four bytes.
constexpr std::size_t kKeptBytes = kExcerptChars * 4;

std::string checked_username(const std::string& given) {
  // Uses search, not a full match: nine digits with optional dashes anywhere in the name, so
  // user123456789x is refused as well as 123-45-6789.
  static const Regex ssn_shape(R"(\d{3}-?\d{2}-?\d{4})");
  static const Regex allowed(R"([A-Za-z0-9_]{2,32})");
  // Stripping first lets ' user_1 ' pass and be stored as user_1; a name made only of spaces
  // becomes empty and is refused.
  std::string name = text::strip(given);
  if (name.empty()) throw InvalidValueError("username required");
  // The SSN check runs before the character rule, so a digit run gets the more specific message.
  if (ssn_shape.search(text::sanitize(name))) throw InvalidValueError("username looks SSN-like (K261)");
  // Needs 2 to 32 ASCII letters, digits or underscores; a, a.b, café and a 33-character name all
  // fail here.
  if (!allowed.fullmatch(text::sanitize(name)))
    throw InvalidValueError("username must be 2–32 letters, digits, or underscore");
  return name;
}

}  // namespace

// gosearch, tookie, auto_merge and note are the same in every report; exit_code and stdout_excerpt
// appear only after a completed run, so a timeout report has neither.
Json FootprintReport::to_json() const {
  Json out{{"project_id", project_id},
           {"username", username},
           {"auto_merge", false},
           {"gosearch", "skipped_gpl_isolate"},
           {"tookie", "skipped_no_pin"},
           {"note", "Human-gated FIND footprint. Cite in NOTES only — never scrape hits into Approve or truth.ged."},
           {"ok", ok},
           {"skipped", skipped},
           {"reason", reason},
           {"sherlock", sherlock},
           {"argv", argv}};
  if (exit_code) out["exit_code"] = *exit_code;
  if (stdout_excerpt) out["stdout_excerpt"] = *stdout_excerpt;
  return out;
}

FootprintReport footprint_report(const Project& project, const std::string& username, bool approved, bool dry_run,
                                 double timeout_seconds) {
  FootprintReport report;
  // The name is checked before the project is touched, so a bad name fails before any folder or
  // file is made.
  report.username = checked_username(username);
  report.project_id = project.id();
  project.require_exists();
  project.env().create_dirs(project.path("playbook"));

  // Looked up in every mode, so even a plan reports whether the program is installed.
  const bool found = process::which("sherlock").has_value();
  const std::vector<std::string> planned = found
                                               ? std::vector<std::string>{"sherlock", report.username, "--print-found"}
                                               : std::vector<std::string>{"sherlock", report.username};
  // A set dry_run always stops the run, even with approval, and dry_run is the reason reported
  // when both gates apply.
  if (dry_run || !approved) {
    report.reason = dry_run ? "dry_run" : "needs_i_approve";
    report.sherlock = found ? "planned" : "not_on_path";
    if (found) report.argv = planned;
  } else if (!found) {
    report.reason = "sherlock_not_on_path";
    report.sherlock = "not_on_path";
  } else {
    report.argv = planned;
    // No other user-name tool is ever started.
    const process::Result r = process::run({.argv = planned,
                                            .timeout_seconds = timeout_seconds,
                                            .input = process::Input::kNull,
                                            .output_limit = kKeptBytes});
    // The program can go missing between the PATH lookup and the start; that case is also recorded
    // as not on path.
    if (!r.started) {
      report.reason = "sherlock_not_on_path";
      report.sherlock = "not_on_path";
    } else if (r.timed_out) {
      report.reason = "sherlock_timeout";
      report.sherlock = "timeout";
    } else {
      // A process killed by a signal gets a negative status, for example signal 9 gives -9, so it
      // counts as failed and stays distinct from exit codes.
      const int status = r.signal != 0 ? -r.signal : r.exit_code;
      report.ok = status == 0;
      report.skipped = false;
      report.reason = "ran";
      report.sherlock = status == 0 ? "ok" : "failed";
      report.exit_code = status;
      // Cut to 2,000 characters from output that was already capped in bytes.
      report.stdout_excerpt = text::prefix(r.out, kExcerptChars);
    }
  }
  // Reached on every branch that returns, including plans and recorded failures.
  project.env().write_atomic(project.path(FOOTPRINT_JSON), json::pretty(report.to_json()) + "\n");
  return report;
}

}  // namespace mirn::find
