// Command tables and the one dispatcher. Each family declares its commands
// in one table of Command rows: the word, its help, how it declares its
// options, its handler, what it needs before it runs, and how each kind of
// typed failure ends it. The dispatcher registers the rows on the parser,
// runs the chosen handler and turns a failure into an exit status through
// the row, so that no handler catches a typed failure itself.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/args.h"
#include "common/errors.h"
#include "common/project.h"
#include "common/standing.h"

namespace mirn::command {

// The engine's only exit statuses.
enum class ExitStatus : int {
  kOk = 0,
  kFailure = 1,  // a failure the command handled, its message on standard error
  kRefused = 2,  // a refusal the command decided itself, and usage errors
};

// What the dispatcher provides before a handler runs.
enum Needs : unsigned {
  kNothing = 0,
  // A required --project option, declared before the row's own; the handler
  // reads the project from Context::project().
  kProject = 1u << 0,
  // --channel and --prebind-token, declared after the row's own; the
  // handler reads the standing from Context::standing().
  kStanding = 1u << 1,
  // With kProject: the command changes the project's files, so the
  // dispatcher holds the project's writer lock (Project::lock) from before
  // the handler's first read to its end. A project that is not there (or an
  // identifier that is invalid) is left to the handler to report.
  kWrites = 1u << 2,
};
constexpr Needs operator|(Needs a, Needs b) { return static_cast<Needs>(static_cast<unsigned>(a) | b); }

// A set of failure kinds.
class Kinds {
 public:
  constexpr Kinds() = default;
  constexpr Kinds(std::initializer_list<ErrorKind> kinds) {
    for (const ErrorKind kind : kinds) bits_ |= bit(kind);
  }
  constexpr bool contains(ErrorKind kind) const { return (bits_ & bit(kind)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }

 private:
  static constexpr unsigned bit(ErrorKind kind) { return 1u << static_cast<unsigned>(kind); }
  unsigned bits_ = 0;
};

// Every kind of typed failure.
inline constexpr Kinds kAnyKind = {
    ErrorKind::kNotFound, ErrorKind::kInvalidValue,   ErrorKind::kMissingKey, ErrorKind::kPermission,
    ErrorKind::kCrypto,   ErrorKind::kAlreadyExists,  ErrorKind::kIo,         ErrorKind::kInputRequired,
    ErrorKind::kBusy,     ErrorKind::kOutsideProject, ErrorKind::kRuntime};
// Kinds that end every command alike, whatever its row says: the message
// alone on standard error and status 1.
inline constexpr Kinds kEngineWide = {ErrorKind::kBusy, ErrorKind::kOutsideProject};

// How the typed failures that a command handles end it: the message on
// standard error (invalid UTF-8 replaced), after the prefix, and status 1
// (failed) or 2 (refused).
// A kind in neither set goes on to the root, which prints the kind's name
// with the message and ends with status 1.
struct Failures {
  Kinds failed;
  Kinds refused;
  std::string_view prefix = {};
  // A family whose messages depend on more than the kind writes them itself.
  std::string (*message)(const Error& e) = nullptr;

  std::optional<ExitStatus> status_for(ErrorKind kind) const;
};

class Context;
using Declare = void (*)(args::Parser& command);
using Handler = ExitStatus (*)(const Context& ctx);

struct Group;

// One row of a family's table: a leaf command, or a word with a group of
// commands below it (a family, `vault secret`).
struct Command {
  std::string_view name;
  std::string_view help;
  Declare declare = nullptr;  // options and positionals, in the order help lists them
  Handler run = nullptr;
  Needs needs = kNothing;
  Failures failures = {};
  std::string_view description = {};  // the text under the command's own usage line
  const Group* group = nullptr;       // the words below this one
};

struct Group {
  std::string_view dest;  // where the chosen word is stored ("vault_cmd")
  std::span<const Command> commands;
};

// What every command runs with: the process's file environment and clock.
struct Runtime {
  fs::Env& env = fs::Env::posix();
  const clock::Clock& clock = clock::Clock::system();
};

// What a handler receives: the parsed command line, the vault, and what the
// row's needs provide.
class Context {
 public:
  Context(const args::Invocation& args, const Runtime& runtime) : args_(args), runtime_(runtime) {}

  const args::Invocation& args() const { return args_; }
  // The file environment, for commands that read files outside any vault.
  fs::Env& env() const { return runtime_.env; }
  // The vault of --vault-root, resolved on first use.
  const Vault& vault() const;
  // The project of --project (kProject), validated and resolved on first
  // use, so that a handler checks its other input first where the command
  // promises that order. Whether it exists is the operation's check.
  const Project& project() const;
  // The standing of --channel and --prebind-token (kStanding).
  const Standing& standing() const;

 private:
  friend ExitStatus dispatch(const Command& command, const args::Invocation& args, const Runtime& runtime);

  const args::Invocation& args_;
  const Runtime& runtime_;
  mutable std::optional<Vault> vault_;
  mutable std::optional<Project> project_;
  std::optional<Standing> standing_;
};

// Registers a row (and every row below it) on parent, bound to runtime,
// which must outlive the parse and the run.
void add(args::Parser& parent, const Command& row, const Runtime& runtime);

// Runs the row's handler and maps a typed failure through the row.
ExitStatus dispatch(const Command& row, const args::Invocation& args, const Runtime& runtime);

// The --vault-root option of a program's root, given before its command words.
void declare_vault_root(args::Parser& root);

// A program's root parser with its commands, bound to runtime.
using BuildParser = std::unique_ptr<args::Parser> (*)(const Runtime& runtime);

// Runs one command line (without the program name) on the parser that build
// gives and returns the exit status: the one root of the engine and of every
// stand-alone program that shares its commands.
int run_program(BuildParser build, const std::vector<std::string>& argv, const Runtime& runtime = {});

}  // namespace mirn::command
