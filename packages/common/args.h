// Command-line parser with the behaviour the engine's callers rely on:
// nested command groups, help at every level, usage errors with status 2,
// unambiguous prefixes of long options, "--opt=value", "--" ending options,
// choices, whole-number values, paired switches and hidden options.
//
// Parsing is pure: parse() returns what to print and the status instead of
// printing or exiting, so that it can be tested and fuzzed.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.h"

namespace mirn::args {

class Invocation;
using Handler = std::function<int(const Invocation&)>;

enum class Nargs {
  kOne,         // exactly one value (the default)
  kOptional,    // "?": zero or one
  kZeroOrMore,  // "*"
  kOneOrMore,   // "+"
};

enum class Action {
  kStore,       // takes a value
  kAppend,      // takes a value, repeatable, collects a list
  kStoreTrue,   // switch
  kStoreFalse,  // switch that clears
  kPaired,      // --name / --no-name sets true or false; default absent
  kHelp,
  kVersion,
};

class Argument {
 public:
  Argument& required(bool value = true);
  Argument& choices(std::vector<std::string> values);
  Argument& integer();  // value read as a whole number
  // The value as the command reads it, applied before the choice check
  // (a mode given as " Live" is "live").
  using Transform = std::string (*)(std::string_view value);
  Argument& transform(Transform fn);
  Argument& default_value(const Json& value);
  // The usual defaults, which a command can declare without the JSON library.
  Argument& default_value(const char* text);
  Argument& default_value(std::string_view text);
  Argument& default_value(int number);
  Argument& default_value(long long number);
  Argument& default_value(bool value);
  Argument& nargs(Nargs value);
  Argument& metavar(std::string value);
  Argument& dest(std::string value);
  Argument& hidden();
  Argument& action(Action value);

  // Read by the parser.
  std::vector<std::string> names;  // option strings; empty for a positional
  std::string dest_name;
  std::string help;
  std::string metavar_name;
  std::vector<std::string> choice_values;
  const Json& default_json() const;  // null when absent
  Action act = Action::kStore;
  Nargs arity = Nargs::kOne;
  bool is_required = false;
  bool is_integer = false;
  Transform value_transform = nullptr;
  bool is_hidden = false;
  std::string version_text;  // for Action::kVersion

  bool is_positional() const { return names.empty(); }

 private:
  std::shared_ptr<const Json> default_;  // never changed once set
};

class Parser {
 public:
  Parser(std::string prog, std::string description = "");
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // An option with one or more option strings ("-V", "--version").
  // The dest is taken from the first long name ("--birth-year" -> birth_year).
  Argument& option(std::vector<std::string> names, std::string help = "");
  // Makes option({"-p", "--project"}, ...) unambiguous (std::string could be
  // built from two pointers).
  Argument& option(std::initializer_list<std::string> names, std::string help = "");
  Argument& option(std::string name, std::string help = "");
  // A switch ("--json"): true when given, false by default.
  Argument& flag(std::string name, std::string help = "");
  // "--name" and "--no-name": true, false or absent (null).
  Argument& paired_flag(std::string name, std::string help = "");
  Argument& positional(std::string dest, std::string help = "");
  // "-V/--version" style: prints text on standard output and exits 0.
  Argument& version(std::vector<std::string> names, std::string text, std::string help);

  // Adds a command word below this parser; the returned parser is owned here.
  // The words of one parser are required unless commands_optional() is set.
  Parser& command(std::string name, std::string help = "", std::string description = "");
  // A command word whose arguments and words fill declares when the word is
  // chosen: a program of many commands then builds only the one it runs.
  using Fill = std::function<void(Parser&)>;
  void command(std::string name, std::string help, std::string description, Fill fill);
  // Names the slot of command words in messages (default "command"); the
  // chosen word is also stored under it in Invocation::values() (a deeper
  // level's word overrides a shallower one of the same name, as in argparse).
  Parser& commands_dest(std::string dest);
  Parser& commands_optional();
  // The slot's name in messages.
  const std::string& slot_name() const;

  Parser& handler(Handler h);

  const std::string& prog() const { return prog_; }
  const std::string& description() const { return description_; }
  std::string format_usage() const;
  std::string format_help() const;

  // Internal, used by parse().
  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  std::string prog_;
  std::string description_;
  std::shared_ptr<Impl> impl_;
};

// Reading a dest that the parsed command never declared.
class UndeclaredOption : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The parsed command line: every dest of every level that was parsed, and the
// handler of the chosen leaf command. Reading a dest that none of those
// levels declared throws UndeclaredOption.
class Invocation {
 public:
  Invocation();
  Invocation(const Invocation& other);
  Invocation(Invocation&& other) noexcept;
  Invocation& operator=(const Invocation& other);
  Invocation& operator=(Invocation&& other) noexcept;
  ~Invocation();

  // Every dest with its value, an object.
  const Json& values() const { return *values_; }
  Json& values() { return *values_; }

  Handler handler;                         // empty when no leaf was reached
  std::vector<std::string> command_words;  // e.g. {"vault", "secret", "add"}

  bool has(const std::string& dest) const;         // present and not null
  std::string str(const std::string& dest) const;  // "" when absent
  std::optional<std::string> opt_str(const std::string& dest) const;
  long long integer(const std::string& dest) const;  // 0 when absent
  std::optional<long long> opt_int(const std::string& dest) const;
  bool flag(const std::string& dest) const;  // false when absent
  std::optional<bool> opt_bool(const std::string& dest) const;
  std::vector<std::string> strings(const std::string& dest) const;
  // The global --vault-root value; an empty value counts as absent.
  std::optional<std::string> vault_root() const;

 private:
  std::unique_ptr<Json> values_;
};

struct ParseResult {
  bool ok = false;    // true: run invocation.handler
  int exit_code = 0;  // when !ok: 0 for help/version, 2 for usage errors
  std::string out;    // text for standard output (help, version)
  std::string err;    // text for standard error (usage and error line)
  Invocation invocation;
};

// argv: the arguments after the program name. Never throws for any argv;
// only the root reports "unrecognized arguments".
ParseResult parse(const Parser& root, const std::vector<std::string>& argv);

}  // namespace mirn::args
