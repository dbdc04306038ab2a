// The `htr` family: one page image to a candidate evidence packet.
#include "common/io.h"
#include "htr/cli.h"
#include "htr/submit.h"

namespace mirn::htr {
namespace {

using command::Context;
using command::ExitStatus;

// Collects at most one person reference and an optional layout file, submits the image, then
// always prints the one-line summary and prints the full JSON after it only when asked.
ExitStatus cmd_submit(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  SubmitOptions options;
  if (const std::optional<std::string> person = args.opt_str("person")) options.person_refs.push_back(*person);
  if (const std::optional<std::string> layout = args.opt_str("page_xml")) options.page_xml = *layout;
  const SubmitResult r = submit_image(ctx.project(), args.str("image"), options);
  // The summary line is printed before the optional JSON, so a reader that wants only JSON must
  // skip the first line.
  io::out_line("htr job=" + r.job_id + " mode=" + r.mode + " packet=" + r.packet_id + " \u2192 " + r.packet_path);
  if (args.flag("json")) io::out_line(json::pretty(r.to_json()));
  return ExitStatus::kOk;
}

// Only --image is required; the other options may be left out and leave their defaults in
// SubmitOptions.
void declare_submit(args::Parser& command) {
  command.option("--image", "path of the page image").required();
  command.option("--person", "optional GEDCOM xref (default @UNKNOWN@)");
  command.option("--page-xml", "optional PAGE/ALTO XML to map regions/lines into the evidence packet");
  command.flag("--json", "also print machine-readable result JSON");
}

// Missing files and refused values print their message alone; anything else
// (malformed layout XML, file-system errors) is an error.
std::string submit_message(const Error& e) {
  // Not-found and invalid-value errors print their bare message; every other kind is prefixed with
  // "error: ".
  if (e.kind() == ErrorKind::kNotFound || e.kind() == ErrorKind::kInvalidValue) return e.what();
  return std::string("error: ") + e.what();
}

// The command needs a project and writes to it; a failure of any kind is formatted by
// submit_message.
constexpr command::Command kCommands[] = {
    {.name = "submit",
     .help = "submit an image; write HUMAN_GATE evidence packet to inbox",
     .declare = declare_submit,
     .run = cmd_submit,
     .needs = command::kProject | command::kWrites,
     .failures = {.failed = command::kAnyKind, .message = submit_message}},
};

constexpr command::Group kGroup{"htr_cmd", kCommands};
// The family has no run of its own and only dispatches to the group's subcommands.
constexpr command::Command kFamily{
    .name = "htr", .help = "Transkribus HTR bridge (mock by default; no LLM-NAS)", .group = &kGroup};

}  // namespace

// A reference to a constexpr object that lives for the whole program.
const command::Command& htr_family() { return kFamily; }

}  // namespace mirn::htr
