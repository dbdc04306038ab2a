/*
 * Implements the command-table dispatcher. add registers each row on the parser, declaring its
 * options only when its word is chosen, and binds its handler to dispatch. dispatch builds a
 * Context, fills the standing when the row needs it, and takes the project's writer lock for
 * writing commands. It then runs the handler and maps typed failures to exit statuses through the
 * row's Failures, rethrowing the rest. run_program parses argv, invokes the handler, and catches
 * whatever dispatch lets through; Context resolves the vault and project on first use and caches
 * them.
 */
#include "common/command.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "common/io.h"
#include "common/text.h"

namespace mirn::command {
namespace {

void declare_project(args::Parser& command) { command.option("--project", "project id").required(); }

void declare_standing(args::Parser& command) {
  command.option("--channel", "claimed-auth channel (default: operator; prebind needs MIRN_PREBIND_TOKEN)")
      .default_value("operator");
  command.option("--prebind-token", "prebind token (or set MIRN_PREBIND_TOKEN)");
}

// Reads the variable named by ENV_PREBIND_TOKEN; an unset value, or one empty after text::strip,
// gives no token.
std::optional<std::string> token_from_environment() {
  const char* value = std::getenv(std::string(ENV_PREBIND_TOKEN).c_str());
  if (value == nullptr) return std::nullopt;
  std::string token = text::strip(value);
  if (token.empty()) return std::nullopt;
  return token;
}

// An empty channel counts as the operator; the token is the option's value,
// else MIRN_PREBIND_TOKEN trimmed, else none.
Standing standing_of(const args::Invocation& args) {
  Standing standing;
  if (std::string channel = args.str("channel"); !channel.empty()) standing.channel = std::move(channel);
  // A non-empty option value takes precedence over the environment variable.
  if (std::string token = args.str("prebind_token"); !token.empty()) {
    io::err_line(
        "warning: --prebind-token leaves the token in the argument list, where other programs can read it; "
        "prefer MIRN_PREBIND_TOKEN");
    standing.prebind_token = std::move(token);
  } else {
    standing.prebind_token = token_from_environment();
  }
  return standing;
}

}  // namespace

// failed is checked first, so a kind in both sets ends with status 1; a kind in neither gives
// nullopt, and dispatch rethrows it.
std::optional<ExitStatus> Failures::status_for(ErrorKind kind) const {
  if (failed.contains(kind)) return ExitStatus::kFailure;
  if (refused.contains(kind)) return ExitStatus::kRefused;
  return std::nullopt;
}

const Vault& Context::vault() const {
  // The mutable optional lets this const accessor resolve the root and build the vault only once
  // per Context.
  if (!vault_) vault_.emplace(Vault::resolve_root(args_.vault_root()), runtime_.env, runtime_.clock);
  return *vault_;
}

const Project& Context::project() const {
  // Goes through vault(), so asking for the project also resolves the vault.
  if (!project_) project_.emplace(vault().project(args_.str("project")));
  return *project_;
}

const Standing& Context::standing() const {
  // dispatch fills standing_ only for rows with kStanding, so reading it from another row is a
  // programming error, not a user failure.
  if (!standing_) throw std::logic_error("a command that reads the standing must need kStanding");
  return *standing_;
}

void add(args::Parser& parent, const Command& row, const Runtime& runtime) {
  // Each engine start runs one command: the words below a row are declared
  // only when the row is chosen.
  parent.command(std::string(row.name), std::string(row.help), std::string(row.description),
                 [&row, &runtime](args::Parser& parser) {
                   // A group row has no options or handler of its own: it names where the chosen
                   // word is stored and registers each child the same way.
                   if (row.group != nullptr) {
                     parser.commands_dest(std::string(row.group->dest));
                     for (const Command& child : row.group->commands) add(parser, child, runtime);
                     return;
                   }
                   // This order fixes the help listing: --project first, then the row's own
                   // options, then --channel and --prebind-token.
                   if (row.needs & kProject) declare_project(parser);
                   if (row.declare != nullptr) row.declare(parser);
                   if (row.needs & kStanding) declare_standing(parser);
                   parser.handler([&row, &runtime](const args::Invocation& args) {
                     return static_cast<int>(dispatch(row, args, runtime));
                   });
                 });
}

namespace {

// The writer lock of the command's project, when there is one to lock.
std::optional<ProjectLock> lock_for(const Context& ctx) {
  std::optional<Project> project;
  try {
    // An invalid identifier surfaces here, before any lock is attempted.
    project.emplace(ctx.project());
  } catch (const InvalidValueError&) {
    return std::nullopt;  // the handler reports the identifier in its own words
  }
  if (!project->exists()) return std::nullopt;
  try {
    ProjectLock held = project->lock();
    // Removed while this run waited: the handler reports the missing project.
    if (!project->exists()) return std::nullopt;
    return held;
  } catch (const IoError& e) {
    // A path that vanished during locking also means no lock; other I/O errors propagate to
    // dispatch's catch.
    if (e.error_number() == ENOENT) return std::nullopt;
    throw;
  }
}

}  // namespace

ExitStatus dispatch(const Command& row, const args::Invocation& args, const Runtime& runtime) {
  Context ctx(args, runtime);
  try {
    // Inside the try, so a failure while reading the standing is mapped through the row like one
    // from the handler.
    if (row.needs & kStanding) ctx.standing_ = standing_of(args);
    // hold stays alive until dispatch returns, spanning the whole handler run; without kWrites no
    // lock is taken.
    const std::optional<ProjectLock> hold = (row.needs & kWrites) ? lock_for(ctx) : std::nullopt;
    return row.run(ctx);
  } catch (const Error& e) {
    // Engine-wide kinds are handled before the row is consulted, so no row can change their
    // status.
    if (kEngineWide.contains(e.kind())) {
      io::err_line(e.what());
      return ExitStatus::kFailure;
    }
    const std::optional<ExitStatus> status = row.failures.status_for(e.kind());
    // An unhandled kind is rethrown to run_program, which prints the kind's name and ends with 1.
    if (!status) throw;
    const Failures& f = row.failures;
    const std::string message = f.message != nullptr ? f.message(e) : std::string(f.prefix) + e.what();
    io::err_line(message);
    return *status;
  }
}

void declare_vault_root(args::Parser& root) {
  root.option("--vault-root", "override vault root (else MIRN_VAULT_ROOT or ~/MirnVault)").metavar("ROOT");
}

int run_program(BuildParser build, const std::vector<std::string>& argv, const Runtime& runtime) {
  // Streams are written as UTF-8 bytes already; unencodable text cannot occur
  // because every writer replaces invalid sequences. A closed reader must not
  // end the program with a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::string program;
  int status = 1;
  try {
    const auto parser = build(runtime);
    program = parser->prog();
    args::ParseResult parsed = args::parse(*parser, argv);
    if (!parsed.ok) {
      io::out(parsed.out);
      io::err(parsed.err);
      status = parsed.exit_code;
    } else if (!parsed.invocation.handler) {
      io::err(parser->format_usage());
      io::err_line(program + ": error: the following arguments are required: " + parser->slot_name());
      status = 2;
    } else {
      status = parsed.invocation.handler(parsed.invocation);
    }
  } catch (const Error& e) {
    io::err_line(std::string(e.kind_name()) + ": " + e.what());
    status = 1;
  } catch (const std::exception& e) {
    io::err_line(std::string("error: ") + e.what());
    status = 1;
  } catch (...) {
    io::err_line("error: unexpected failure");
    status = 1;
  }
  // A failed flush turns success into 1 but leaves an existing nonzero status unchanged.
  if (!io::flush_all()) {
    io::err_line((program.empty() ? std::string() : program + ": ") + "error: cannot write standard output");
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace mirn::command
