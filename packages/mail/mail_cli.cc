// The `mail` family: the throwaway mailbox for portal sign-ups. Mock mode,
// the default, touches neither the network nor the settings file.
#include "common/io.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/text.h"
#include "mail/cli.h"
#include "mail/mailbox.h"
#include "vault/secret_sources.h"

namespace mirn::mail {
namespace {

using command::Context;
using command::ExitStatus;

// The --mode value has already been stripped and lowercased by mode_value, so " LIVE " also counts
// as live.
bool live(const Context& ctx) { return ctx.args().str("mode") == "live"; }

// Loads credentials from the environment on each call. Mock paths never call this, so a missing or
// broken settings file does not affect them.
MailClient live_client(const Context& ctx) { return MailClient(load_credentials(ctx.env())); }

// A null value gives an empty string instead of the text form of null.
std::string text_of(const Json& value) { return value.is_null() ? std::string() : text_form(value); }

// A text that the service sent, as it may reach the terminal.
std::string shown(const Json& value) { return outside_text(text_of(value)); }

void print_json(const Json& value) { io::out_line(json::pretty(value)); }

// Overwrites any "mode" the service sent. A reply carrying "mode": "svc" is printed as "live".
void set_mode(Json& reply, const char* mode) { reply["mode"] = mode; }

ExitStatus cmd_status(const Context& ctx) {
  Json settings = mock_settings();
  if (live(ctx)) {
    settings = live_client(ctx).settings();
    set_mode(settings, "live");
  }
  if (ctx.args().flag("json")) {
    print_json(settings);
  } else {
    // Prints the reply's "mode" when it has one, and falls back to the --mode argument when it
    // does not.
    const std::string mode = settings.contains("mode") ? text_of(settings["mode"]) : ctx.args().str("mode");
    io::out_line("mail: " + shown(json::member(settings, "address")) + " mode=" + outside_text(mode));
  }
  return ExitStatus::kOk;
}

std::string sender_of(const Json& mail) {
  const Json& source = json::member(mail, "source");
  // Prefers "source" and falls back to "sender" only when "source" is null.
  return shown(source.is_null() ? json::member(mail, "sender") : source);
}

ExitStatus cmd_inbox(const Context& ctx) {
  Json inbox = mock_inbox();
  if (live(ctx)) {
    // Passes --limit and --offset through exactly as parsed. Any bounding of these values happens
    // in the client.
    inbox = live_client(ctx).list_mails(ctx.args().integer("limit"), ctx.args().integer("offset"));
    set_mode(inbox, "live");
  }
  if (ctx.args().flag("json")) {
    print_json(inbox);
    return ExitStatus::kOk;
  }
  const Json& results = inbox["results"];
  // Counts the results array as received, so the count matches the number of lines printed below
  // it.
  io::out_line("mail inbox: " + std::to_string(results.size()) + " message(s) mode=" + shown(inbox["mode"]));
  for (const Json& mail : results) {
    std::string subject = shown(json::member(mail, "subject"));
    if (subject.empty()) subject = "(no subject)";
    std::string line = "  [" + shown(json::member(mail, "id")) + "] " + subject + " ← " + sender_of(mail);
    // Appends an OTP only when extract_otp finds one in the body.
    if (const auto otp = extract_otp(mail_body(mail))) line += " otp=" + *otp;
    io::out_line(line);
  }
  return ExitStatus::kOk;
}

ExitStatus cmd_show(const Context& ctx) {
  // In mock mode, --id is ignored and the one mock mail is shown.
  Json mail = live(ctx) ? live_client(ctx).get_mail(ctx.args().str("id")) : mock_mail();
  const std::optional<std::string> otp = extract_otp(mail_body(mail));
  if (ctx.args().flag("json")) {
    // Adds otp_guess to the JSON only when an OTP was found. Otherwise the mail is printed exactly
    // as received.
    if (otp) mail["otp_guess"] = *otp;
    print_json(mail);
    return ExitStatus::kOk;
  }
  io::out_line("subject: " + shown(json::member(mail, "subject")));
  io::out_line("from: " + sender_of(mail));
  if (otp) io::out_line("otp_guess: " + *otp);
  io::out_line("---");
  // The second argument to outside_text keeps the body's line breaks. Other escape and control
  // characters are still rendered escaped.
  io::out_line(outside_text(mail_body(mail), true));
  return ExitStatus::kOk;
}

ExitStatus cmd_bind(const Context& ctx) {
  const args::Invocation& args = ctx.args();
  std::string address;
  // The address comes from --address, stripped, when given. Otherwise it comes from the live
  // settings or the mock settings, in that order.
  if (const auto given = args.opt_str("address")) {
    address = text::strip(*given);
  } else if (live(ctx)) {
    address = text_of(json::member(live_client(ctx).settings(), "address"));
  } else {
    address = text_of(mock_settings()["address"]);
  }
  // bind_address writes the binding into the project and returns its path. Address checks and
  // project lookup failures surface from there as errors.
  const std::filesystem::path path = bind_address(ctx.project(), address, args.str("purpose"), args.str("note"));
  io::out_line("mail bind: " + outside_text(text::strip(address)) + " → " + path.string());
  // Reloads the binding from the project, so --json prints what was stored, not what was passed
  // in.
  if (args.flag("json")) print_json(*load_binding(ctx.project()));
  return ExitStatus::kOk;
}

// "-" takes the value from the next line of standard input; anything else
// is used as given, with the warning that the argument list is readable.
std::string secret_option(const Context& ctx, const std::string& dest, const char* option, const char* what) {
  std::string given = ctx.args().str(dest);
  if (given == "-") {
    if (auto line = vault::read_stdin_secret_line()) return std::move(*line);
    // Reached when standard input gives no line. The command fails instead of continuing with an
    // empty secret.
    throw InputRequiredError(std::string(what) + " required on standard input (" + option + " -)");
  }
  // An empty value, such as the default for --site-password, draws no warning.
  if (!given.empty()) {
    vault::warn_secret_on_command_line(option, what,
                                       std::string(option) + " - with the " + what + " on standard input");
  }
  return given;
}

ExitStatus cmd_configure(const Context& ctx) {
  const std::string base = check_base(text::strip(ctx.args().str("base")));
  // The token's line comes first on standard input.
  TempMailCredentials credentials{
      .base = base,
      .jwt = text::strip(secret_option(ctx, "jwt", "--jwt", "jwt")),
      .site_password = secret_option(ctx, "site_password", "--site-password", "site password")};
  // An empty token fails before any request is sent or file is written.
  if (credentials.jwt.empty()) throw TempMailError("missing temp-mail credentials — --jwt is empty");
  // The check sends the new credentials to the service before saving. If the check throws,
  // save_credentials is never reached and nothing is written.
  if (!ctx.args().flag("skip_check")) {
    const Json settings = MailClient(credentials).settings();
    io::out_line("ok settings address=" + shown(json::member(settings, "address")));
  }
  const std::filesystem::path path = save_credentials(ctx.env(), credentials);
  io::out_line("saved credentials → " + path.string() + " (mode 0600; not in git)");
  return ExitStatus::kOk;
}

// Strips and lowercases the value, so " MOCK " becomes "mock" for the --mode choice.
std::string mode_value(std::string_view value) { return text::lower(text::strip(value)); }

void declare_mode(args::Parser& command) {
  command.option("--mode").choices({"mock", "live"}).default_value("mock").transform(mode_value);
}

void declare_status(args::Parser& command) {
  declare_mode(command);
  command.flag("--json");
}

void declare_inbox(args::Parser& command) {
  declare_mode(command);
  command.option("--limit").integer().default_value(20);
  command.option("--offset").integer().default_value(0);
  command.flag("--json");
}

void declare_show(args::Parser& command) {
  command.option("--id").required();
  declare_mode(command);
  command.flag("--json");
}

void declare_bind(args::Parser& command) {
  command.option("--address", "override; default from status");
  command.option("--purpose").default_value("portal_signup");
  command.option("--note").default_value("");
  declare_mode(command);
  command.flag("--json");
}

void declare_configure(args::Parser& command) {
  command.option("--base", "API base, e.g. https://mail.example.test").required();
  command.option("--jwt", "Address JWT from temp-email UI ('-' reads it from standard input)").required();
  command.option("--site-password", "optional x-custom-auth ('-' reads it from standard input)").default_value("");
  command.flag("--skip-check");
}

// Lists the error kinds these commands report with the "error: " prefix.
constexpr command::Failures kMailFailures = {.failed = {ErrorKind::kRuntime, ErrorKind::kInputRequired},
                                             .prefix = "error: "};

constexpr command::Command kCommands[] = {
    {.name = "status",
     .help = "show current mailbox address",
     .declare = declare_status,
     .run = cmd_status,
     .failures = kMailFailures},
    {.name = "inbox",
     .help = "list recent parsed mails",
     .declare = declare_inbox,
     .run = cmd_inbox,
     .failures = kMailFailures},
    {.name = "show",
     .help = "show one mail + OTP guess",
     .declare = declare_show,
     .run = cmd_show,
     .failures = kMailFailures},
    {.name = "bind",
     .help = "record address on a project (no JWT in vault)",
     .declare = declare_bind,
     .run = cmd_bind,
     .needs = command::kProject | command::kWrites,
     .failures =
         {
             .failed = {ErrorKind::kRuntime, ErrorKind::kInputRequired, ErrorKind::kInvalidValue, ErrorKind::kNotFound,
                        ErrorKind::kIo},
             .prefix = "error: ",
         }},
    {.name = "configure",
     .help = "save ~/.mirn/temp-mail.json from flags",
     .declare = declare_configure,
     .run = cmd_configure,
     .failures =
         {
             .failed = {ErrorKind::kRuntime, ErrorKind::kInputRequired, ErrorKind::kIo},
             .prefix = "error: ",
         }},
};

constexpr command::Group kGroup{"mail_cmd", kCommands};
constexpr command::Command kFamily{
    .name = "mail", .help = "temp-mail for portal signup hygiene (CF temp-email compatible)", .group = &kGroup};

}  // namespace

// Returns a reference to the namespace-scope constexpr command, which lives for the whole program.
const command::Command& mail_family() { return kFamily; }

}  // namespace mirn::mail
