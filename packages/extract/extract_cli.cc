// The `extract` family: offline tools over text from anywhere (site pastes,
// screenshot text, typed register pages). They touch no vault and never the
// approved tree; their JSON keeps non-ASCII characters as they are.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/io.h"
#include "common/json.h"
#include "common/text.h"
#include "extract/cli.h"
#include "extract/find_verify.h"
#include "extract/page_type.h"
#include "extract/pdf_route.h"
#include "extract/website_paste.h"

namespace mirn::extract {
namespace {

using command::Context;
using command::ExitStatus;

// Page text past this is not read.
constexpr std::size_t kPageMaxBytes = 1 << 20;

void print_json(const Json& value) { io::out_line(json::pretty(value, json::Ascii::kRaw)); }

// A missing value and an empty one both print as "(none)", which is how the paste lines show
// fields that were not found.
std::string or_none(const std::optional<std::string>& value) { return value && !value->empty() ? *value : "(none)"; }

// Standard input when asked for (the switch, or the text "-"), else the
// argument; either read no further than `limit` bytes and one more, which
// tells the caller that there was more.
std::string input_text(const Context& ctx, std::string_view text_dest, std::size_t limit) {
  const args::Invocation& args = ctx.args();
  // The --stdin switch wins even when a text argument is also given.
  if (args.flag("stdin") || args.str(std::string(text_dest)) == "-") return io::in_at_most(limit + 1);
  return args.str(std::string(text_dest));
}

ExitStatus cmd_paste(const Context& ctx) {
  // The parser receives up to one byte past PASTE_MAX_BYTES and, as the tests show, records a cut
  // paste in its confidence notes.
  const WebsitePasteResult r = parse_website_paste(input_text(ctx, "text", PASTE_MAX_BYTES));
  // --json prints the whole result object and skips the line-by-line summary.
  if (ctx.args().flag("json")) {
    print_json(r.to_json());
    return ExitStatus::kOk;
  }
  io::out_line("name: " + or_none(r.name));
  io::out_line("place: " + or_none(r.place));
  // birth_year is an optional number; a missing one prints "(none)" like the text fields.
  io::out_line("birth_year: " + (r.birth_year ? std::to_string(*r.birth_year) : "(none)"));
  io::out_line("parents: " + or_none(r.parents));
  io::out_line("source_hint: " + r.source_hint);
  // The notes heading appears only when there is at least one confidence note.
  if (!r.confidence_notes.empty()) {
    io::out_line("notes:");
    for (const std::string& note : r.confidence_notes) io::out_line("  - " + note);
  }
  return ExitStatus::kOk;
}

void declare_paste(args::Parser& command) {
  // The text is optional and defaults to empty, so a bare paste parses an empty string instead of
  // failing.
  command.positional("text", "pasted text, or '-' for stdin").nargs(args::Nargs::kOptional).default_value("");
  command.flag("--stdin", "read paste from stdin");
  command.flag("--json", "print JSON object");
}

// A path as a pure path shows it: repeated separators, "." parts and a
// trailing separator dropped; ".." and a leading "//" kept, since either
// may change what the path names.
std::string pure_path(std::string_view path) {
  std::string root;
  // Exactly two leading slashes stay as a "//" root; three or more collapse to a plain "/", so
  // "///srv/a.pdf" shows as "/srv/a.pdf".
  if (path.starts_with("//") && !path.starts_with("///")) {
    root = "//";
  } else if (path.starts_with("/")) {
    root = "/";
  }
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs once with start at the end of the text so that the final part is taken; min
  // turns a npos result from find into the end.
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    // Empty parts from repeated or trailing slashes are dropped, and so are "." parts; ".." is
    // kept because nothing is resolved. For example, "//srv//scans/./a.pdf" becomes
    // "//srv/scans/a.pdf".
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  // A relative path with nothing left, such as "./", becomes "."; an absolute one such as "/"
  // returns just its root.
  if (root.empty() && parts.empty()) return ".";
  return root + text::join(parts, "/");
}

// At most max characters: a longer text keeps max - 1 and an ellipsis.
std::string shortened_to(const std::string& s, std::size_t max) {
  if (text::length(s) <= max) return s;
  // With max 120, a 150-character preview keeps 119 characters and the ellipsis, as the pdf-route
  // test checks.
  return text::prefix(s, max - 1) + "\u2026";
}

ExitStatus cmd_pdf_route(const Context& ctx) {
  const std::string given = ctx.args().str("path");
  const std::filesystem::path path(given);
  // The cap is taken straight from --max-preview-chars; the parser rejects a value that is not an
  // integer with status 2 before this runs.
  const PdfRouteResult r = route_pdf(ctx.env(), path, ctx.args().integer("max_preview_chars"));
  if (ctx.args().flag("human")) {
    // A missing page estimate prints as "None".
    const std::string pages = r.page_estimate ? std::to_string(*r.page_estimate) : "None";
    io::out_line("route=" + r.route + " chars=" + std::to_string(r.char_estimate) + " pages=" + pages +
                 " reason=" + r.reason);
    if (!r.text_preview.empty()) io::out_line("preview: " + shortened_to(r.text_preview, 120));
  } else {
    Json out = r.to_json();
    // The path shown is the given text made pure and then sanitized, never read back from the
    // filesystem, so a missing file still shows its path as written.
    out["path"] = text::sanitize(pure_path(given));
    print_json(out);
  }
  // Only an unknown route on a path that is not a regular file fails. A regular file that is not a
  // PDF still exits 0, as the test shows.
  return r.route == "unknown" && !ctx.env().is_regular_file(path) ? ExitStatus::kFailure : ExitStatus::kOk;
}

void declare_pdf_route(args::Parser& command) {
  command.option("--path", "path to a PDF file").required().metavar("FILE");
  command.option("--max-preview-chars", "cap on text_preview harvest (default 2000)")
      .integer()
      .default_value(PDF_DEFAULT_PREVIEW_CHARS);
  command.flag("--human", "print a short human summary instead of JSON");
}

ExitStatus cmd_type_gate(const Context& ctx) {
  // Sanitizing comes before the length check, so the cap applies to the sanitized bytes.
  std::string page = text::sanitize(input_text(ctx, "text", kPageMaxBytes));
  if (page.size() > kPageMaxBytes) {
    std::size_t end = kPageMaxBytes;
    while (end > 0 && (static_cast<unsigned char>(page[end]) & 0xC0) == 0x80) --end;
    page.resize(end);
    // The notice goes to standard error so that the output on standard output stays parseable.
    io::err_line("extract type-gate: page text cut to its first 1 MiB");
  }
  std::optional<std::filesystem::path> path;
  if (const auto given = ctx.args().opt_str("path")) path = std::filesystem::path(*given);
  const TypeGateResult r = classify_page(ctx.env(), page, path);
  if (ctx.args().flag("human")) {
    io::out_line("label=" + r.label + " action=" + r.action + " backend=" + r.backend);
  } else {
    print_json(r.to_json());
  }
  // type-gate exits 0 whatever the label; refusals show only in the result.
  return ExitStatus::kOk;
}

void declare_type_gate(args::Parser& command) {
  command.option("--text", "redacted page text, or '-' for stdin").default_value("");
  command.flag("--stdin", "read page text from stdin");
  command.option("--path", "optional path for Sniffer sniff (K216); not HTR").metavar("FILE");
  command.flag("--human", "print label=… action=… backend=… instead of JSON");
}

// An empty value counts as none.
std::optional<std::string> non_empty(const args::Invocation& args, const std::string& dest) {
  std::optional<std::string> value = args.opt_str(dest);
  // An absent option and an empty value both come back as nullopt, and only a value that is
  // present is sanitized.
  if (!value || value->empty()) return std::nullopt;
  return text::sanitize(*value);
}

ExitStatus cmd_find_verify(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  // An empty --label falls back to "junk" here, since the option's own default covers only an
  // absent one.
  const std::string label = non_empty(args, "label").value_or("junk");
  const FindVerifyResult r =
      verify_find(args.opt_bool("exhibit").value_or(true), text::sanitize(args.str("citation")),
                  text::sanitize(args.str("cited")), non_empty(args, "date_a"), non_empty(args, "date_b"), label);
  print_json(r.to_json());
  return ExitStatus::kOk;
}

void declare_find_verify(args::Parser& command) {
  command.paired_flag("--exhibit", "exhibit present (default true; --no-exhibit to deny)");
  command.option("--citation", "citation string that must appear in --cited").default_value("");
  command.option("--cited", "cited text to search for --citation").default_value("");
  command.option("--date-a", "optional date / year (left)");
  command.option("--date-b", "optional date / year (right)");
  command.option("--label", "page label (default junk)").default_value("junk");
}

constexpr command::Command kCommands[] = {
    {.name = "paste",
     .help = "parse FamilySearch/Ancestry-ish pasted English text (K235)",
     .declare = declare_paste,
     .run = cmd_paste},
    {.name = "pdf-route",
     .help = "K218: classify PDF text vs scanned (after Sniffer on ingest; never truth.ged)",
     .declare = declare_pdf_route,
     .run = cmd_pdf_route},
    {.name = "type-gate",
     .help = "K322: type a redacted page (birth|marriage|death|index|junk); never truth.ged",
     .declare = declare_type_gate,
     .run = cmd_type_gate},
    {.name = "find-verify",
     .help = "K322: FIND verify stub (always candidate; never truth.ged)",
     .declare = declare_find_verify,
     .run = cmd_find_verify},
};

constexpr command::Group kGroup{"extract_cmd", kCommands};
// The family has no run function of its own; the test shows a bare "extract" exiting 2 with no
// output.
constexpr command::Command kFamily{.name = "extract",
                                   .help =
                                       "offline extract helpers (paste, pdf-route, type-gate, find-verify; never "
                                       "truth.ged)",
                                   .group = &kGroup};

}  // namespace

// Returns the constant family object, which lasts for the whole program.
const command::Command& extract_family() { return kFamily; }

}  // namespace mirn::extract
