// Command-line parser. The parse follows Python's argparse (3.11)
// _parse_known_args step by step, because the engine's callers, the desktop
// and the spec were written against its behaviour:
//
// - every argument is classified as 'O' (looks like an option), 'A' (a value)
//   or '-' (the first "--"; everything after it is 'A');
// - positionals are consumed greedily by matching their nargs patterns
//   (one "-*A-*", "?" "-*A?-*", "*" "-*[A-]*", "+" "-*A[A-]*", command slot
//   "-*A[-AO]*") against the classification string, as many of them as fit;
//   options in between take their values from the following 'A's;
// - a command word hands all the arguments after it to its parser; what no
//   level accepts comes back up as extras and only the root refuses them.
//
// The nargs patterns are matched without a regex engine: the pattern language
// is a sequence of character classes quantified one, "?" or "*", matched at
// the start of the string with the backtracking order of a regex; a table of
// "the rest matches from here" (one pass per element) gives the same choice
// as the backtracking in linear time.
#include "common/args.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

#include "common/literal.h"
#include "common/text.h"

namespace mirn::args {

// ---------------------------------------------------------------------------
// Argument

Argument& Argument::required(bool value) {
  is_required = value;
  return *this;
}

Argument& Argument::choices(std::vector<std::string> values) {
  choice_values = std::move(values);
  return *this;
}

Argument& Argument::integer() {
  is_integer = true;
  return *this;
}

Argument& Argument::default_value(Json value) {
  default_json = std::move(value);
  return *this;
}

Argument& Argument::nargs(Nargs value) {
  arity = value;
  return *this;
}

Argument& Argument::metavar(std::string value) {
  metavar_name = std::move(value);
  return *this;
}

Argument& Argument::dest(std::string value) {
  dest_name = std::move(value);
  return *this;
}

Argument& Argument::hidden() {
  is_hidden = true;
  return *this;
}

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// "--name" -> "--name", "--no-name" (argparse's BooleanOptionalAction).
std::vector<std::string> with_negative_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size() * 2);
  for (const std::string& name : names) {
    out.push_back(name);
    if (starts_with(name, "--")) out.push_back("--no-" + name.substr(2));
  }
  return out;
}

}  // namespace

Argument& Argument::action(Action value) {
  if (value == Action::kPaired && act != Action::kPaired) names = with_negative_names(names);
  act = value;
  return *this;
}

// ---------------------------------------------------------------------------
// Parser

struct Parser::Impl {
  struct Command {
    std::string name;
    std::string help;
    std::unique_ptr<Parser> parser;
  };
  std::vector<std::unique_ptr<Argument>> arguments;
  std::vector<Command> commands;
  std::size_t slot_position = 0;  // number of arguments added before the first command
  std::string command_prefix;     // program of the commands, less their word
  std::string slot_dest = "command";
  bool slot_required = true;
  Handler handler;
};

namespace {

// The dest of an option: its first long name, else its first name, without
// the leading dashes and with "-" read as "_".
std::string dest_of(const std::vector<std::string>& names) {
  const std::string* chosen = nullptr;
  for (const std::string& name : names) {
    if (name.size() > 1 && name[0] == '-' && name[1] == '-') {
      chosen = &name;
      break;
    }
  }
  if (chosen == nullptr && !names.empty()) chosen = &names.front();
  if (chosen == nullptr) return {};
  std::string dest = chosen->substr(
      chosen->find_first_not_of('-') == std::string::npos ? chosen->size() : chosen->find_first_not_of('-'));
  std::replace(dest.begin(), dest.end(), '-', '_');
  return dest;
}

// The -h/--help argument every parser starts with; shared, never changed.
const Argument& help_argument() {
  static const Argument argument = [] {
    Argument a;
    a.names = {"-h", "--help"};
    a.dest_name = "help";
    a.help = "show this help message and exit";
    a.act = Action::kHelp;
    return a;
  }();
  return argument;
}

}  // namespace

Parser::Parser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)), impl_(std::make_shared<Impl>()) {}

Argument& Parser::option(std::vector<std::string> names, std::string help) {
  auto argument = std::make_unique<Argument>();
  argument->dest_name = dest_of(names);
  argument->names = std::move(names);
  argument->help = std::move(help);
  impl_->arguments.push_back(std::move(argument));
  return *impl_->arguments.back();
}

Argument& Parser::option(std::initializer_list<std::string> names, std::string help) {
  return option(std::vector<std::string>(names), std::move(help));
}

Argument& Parser::option(std::string name, std::string help) {
  std::vector<std::string> names;
  names.push_back(std::move(name));
  return option(std::move(names), std::move(help));
}

Argument& Parser::flag(std::string name, std::string help) {
  return option(std::move(name), std::move(help)).action(Action::kStoreTrue);
}

Argument& Parser::paired_flag(std::string name, std::string help) {
  return option(std::move(name), std::move(help)).action(Action::kPaired);
}

Argument& Parser::positional(std::string dest, std::string help) {
  auto argument = std::make_unique<Argument>();
  argument->dest_name = std::move(dest);
  argument->help = std::move(help);
  impl_->arguments.push_back(std::move(argument));
  return *impl_->arguments.back();
}

Argument& Parser::version(std::vector<std::string> names, std::string text, std::string help) {
  Argument& argument = option(std::move(names), std::move(help)).action(Action::kVersion);
  argument.version_text = std::move(text);
  return argument;
}

namespace {
std::string usage_of(const Parser::Impl& impl, const Argument* a);
}  // namespace

Parser& Parser::command(std::string name, std::string help, std::string description) {
  if (impl_->commands.empty()) {
    // As argparse: the program of a command is this one's with the
    // positionals that stand before the command word.
    impl_->slot_position = impl_->arguments.size();
    impl_->command_prefix = prog_;
    for (const auto& argument : impl_->arguments) {
      if (argument->is_positional() && !argument->is_hidden) {
        impl_->command_prefix += " " + usage_of(*impl_, argument.get());
      }
    }
  }
  auto parser = std::make_unique<Parser>(impl_->command_prefix + " " + name, std::move(description));
  Parser& ref = *parser;
  impl_->commands.push_back({std::move(name), std::move(help), std::move(parser)});
  return ref;
}

Parser& Parser::commands_dest(std::string dest) {
  impl_->slot_dest = std::move(dest);
  return *this;
}

Parser& Parser::commands_optional() {
  impl_->slot_required = false;
  return *this;
}

Parser& Parser::handler(Handler h) {
  impl_->handler = std::move(h);
  return *this;
}

// ---------------------------------------------------------------------------
// Actions of one parser level

namespace {

// The nargs pattern of an action. kNone: a switch, no values.
enum class Kind { kOne, kOptional, kZeroOrMore, kOneOrMore, kParser, kNone };

// The actions of a level in argparse's order: -h first, then the arguments as
// added, the slot of command words (nullptr) where the first command was added.
std::vector<const Argument*> actions_of(const Parser::Impl& impl) {
  std::vector<const Argument*> out;
  out.reserve(impl.arguments.size() + 2);
  out.push_back(&help_argument());
  const bool has_slot = !impl.commands.empty();
  for (std::size_t i = 0; i < impl.arguments.size(); ++i) {
    if (has_slot && i == impl.slot_position) out.push_back(nullptr);
    out.push_back(impl.arguments[i].get());
  }
  if (has_slot && impl.slot_position >= impl.arguments.size()) out.push_back(nullptr);
  return out;
}

bool is_positional(const Argument* a) { return a == nullptr || a->is_positional(); }

Kind kind_of(const Argument* a) {
  if (a == nullptr) return Kind::kParser;
  if (a->act != Action::kStore && a->act != Action::kAppend) return Kind::kNone;
  switch (a->arity) {
    case Nargs::kOne:
      return Kind::kOne;
    case Nargs::kOptional:
      return Kind::kOptional;
    case Nargs::kZeroOrMore:
      return Kind::kZeroOrMore;
    case Nargs::kOneOrMore:
      return Kind::kOneOrMore;
  }
  return Kind::kOne;
}

using text::join;

const std::string& dest_for(const Parser::Impl& impl, const Argument* a) {
  return a == nullptr ? impl.slot_dest : a->dest_name;
}

// The name of an action in messages (argparse's _get_action_name).
std::string action_name(const Parser::Impl& impl, const Argument* a) {
  if (a == nullptr) return impl.slot_dest;
  if (!a->names.empty()) return join(a->names, "/");
  if (!a->metavar_name.empty()) return a->metavar_name;
  return a->dest_name;
}

bool is_required(const Parser::Impl& impl, const Argument* a) {
  if (a == nullptr) return impl.slot_required;
  if (!a->is_positional()) return a->is_required;
  switch (kind_of(a)) {
    case Kind::kOptional:
      return false;
    case Kind::kZeroOrMore:
      return a->default_json.is_null();
    default:
      return true;
  }
}

// The value a dest starts with; nullopt for help and version, which set none.
std::optional<Json> start_value(const Argument* a) {
  if (a == nullptr) return Json();
  switch (a->act) {
    case Action::kHelp:
    case Action::kVersion:
      return std::nullopt;
    case Action::kStoreTrue:
      return a->default_json.is_null() ? Json(false) : a->default_json;
    case Action::kStoreFalse:
      return a->default_json.is_null() ? Json(true) : a->default_json;
    case Action::kAppend:
      return a->default_json.is_null() ? Json::array() : a->default_json;
    default:
      return a->default_json;
  }
}

// Length of the UTF-8 character at s[i] (1 for a byte that starts none), so
// that invalid bytes count one character each, as Python's surrogate escapes.
std::size_t char_len(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t len = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  if (i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

// Number of characters (code points) of a UTF-8 text.
std::size_t width_of(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += char_len(s, i)) ++n;
  return n;
}

// argparse's _negative_number_matcher: '^-\d+$|^-\d*\.\d+$' ("\d" any decimal
// digit, "$" also before a final line feed).
bool looks_negative(std::string_view s) {
  if (s.size() < 2 || s[0] != '-') return false;
  std::u32string rest = text::decode(s.substr(1));
  if (!rest.empty() && rest.back() == U'\n') rest.pop_back();
  std::size_t i = 0;
  while (i < rest.size() && text::is_decimal(rest[i])) ++i;
  if (i == rest.size()) return i > 0;
  if (rest[i] != U'.') return false;
  const std::size_t frac = ++i;
  while (i < rest.size() && text::is_decimal(rest[i])) ++i;
  return i == rest.size() && i > frac;
}

// ---------------------------------------------------------------------------
// Matching of nargs patterns

constexpr unsigned char kArg = 1;   // 'A'
constexpr unsigned char kOpt = 2;   // 'O'
constexpr unsigned char kDash = 4;  // '-'

unsigned char class_of(char c) { return c == 'A' ? kArg : c == 'O' ? kOpt : kDash; }

// One quantified character class of a pattern.
struct Element {
  unsigned char set;
  enum { kExactlyOne, kAtMostOne, kAny } count;
  std::size_t group;  // the positional it belongs to
};

void append_pattern(Kind kind, std::size_t group, std::vector<Element>& out) {
  out.push_back({kDash, Element::kAny, group});
  switch (kind) {
    case Kind::kOne:
      out.push_back({kArg, Element::kExactlyOne, group});
      out.push_back({kDash, Element::kAny, group});
      break;
    case Kind::kOptional:
      out.push_back({kArg, Element::kAtMostOne, group});
      out.push_back({kDash, Element::kAny, group});
      break;
    case Kind::kZeroOrMore:
      out.push_back({kArg | kDash, Element::kAny, group});
      break;
    case Kind::kOneOrMore:
      out.push_back({kArg, Element::kExactlyOne, group});
      out.push_back({kArg | kDash, Element::kAny, group});
      break;
    case Kind::kParser:
      out.push_back({kArg, Element::kExactlyOne, group});
      out.push_back({kArg | kOpt | kDash, Element::kAny, group});
      break;
    case Kind::kNone:
      out.push_back({kDash, Element::kAny, group});
      break;
  }
}

// Matches the elements at the start of the pattern as a backtracking regex
// would (each quantifier as long as the rest still matches). On success fills
// counts[group] with the characters each group took.
bool match_elements(std::string_view pattern, const std::vector<Element>& elements, std::vector<char>& table,
                    std::vector<std::size_t>& counts) {
  const std::size_t n = pattern.size();
  const std::size_t rows = elements.size() + 1;
  const std::size_t stride = n + 1;
  table.assign(rows * stride, 0);
  // table[e * stride + p]: elements e.. match starting at p (nothing needs to
  // follow the last one: the match is anchored at the start only).
  std::fill(table.begin() + static_cast<std::ptrdiff_t>(elements.size() * stride), table.end(), 1);
  for (std::size_t e = elements.size(); e-- > 0;) {
    const Element& el = elements[e];
    char* row = &table[e * stride];
    const char* next = &table[(e + 1) * stride];
    for (std::size_t p = stride; p-- > 0;) {
      const bool takes = p < n && (el.set & class_of(pattern[p])) != 0;
      switch (el.count) {
        case Element::kExactlyOne:
          row[p] = takes && next[p + 1];
          break;
        case Element::kAtMostOne:
          row[p] = (takes && next[p + 1]) || next[p];
          break;
        case Element::kAny:
          row[p] = next[p] || (takes && row[p + 1]);
          break;
      }
    }
  }
  if (!table[0]) return false;
  std::size_t p = 0;
  for (std::size_t e = 0; e < elements.size(); ++e) {
    const Element& el = elements[e];
    const char* next = &table[(e + 1) * stride];
    std::size_t take = 0;
    if (el.count == Element::kExactlyOne) {
      take = 1;
    } else {
      std::size_t run = 0;
      const std::size_t limit = el.count == Element::kAtMostOne ? 1 : n - p;
      while (run < limit && (el.set & class_of(pattern[p + run])) != 0) ++run;
      take = run;
      while (take > 0 && !next[p + take]) --take;
    }
    counts[el.group] += take;
    p += take;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Parsing of one level

// Thrown to end the parse: help, version or a usage error.
struct Stop {
  int code;
  std::string out;
  std::string err;
};

struct OptionMatch {
  int action = -1;  // index into the level's actions; -1: no such option here
  std::string option;
  std::optional<std::string> explicit_arg;
};

class Level {
 public:
  Level(const Parser& parser, Invocation& invocation)
      : parser_(parser), impl_(parser.impl()), invocation_(invocation), actions_(actions_of(impl_)) {
    for (std::size_t i = 0; i < actions_.size(); ++i) {
      const Argument* a = actions_[i];
      if (is_positional(a)) {
        positionals_.push_back(i);
        continue;
      }
      for (const std::string& name : a->names) {
        options_.push_back({name, static_cast<int>(i)});
        if (looks_negative(name)) has_negative_options_ = true;
      }
    }
    seen_.assign(actions_.size(), false);
  }

  // Parses the arguments of this level into ns; returns the arguments that
  // neither this level nor the levels below it accepted.
  std::vector<std::string> run(std::vector<std::string> args, Json& ns);

 private:
  [[noreturn]] void fail(const std::string& message) const {
    throw Stop{2, "", parser_.format_usage() + parser_.prog() + ": error: " + message + "\n"};
  }
  [[noreturn]] void fail(std::size_t action, const std::string& message) const {
    fail("argument " + action_name(impl_, actions_[action]) + ": " + message);
  }

  int find_option(std::string_view s) const {
    for (const auto& [name, action] : options_) {
      if (name == s) return action;
    }
    return -1;
  }
  std::vector<OptionMatch> option_tuples(const std::string& s) const;
  std::optional<OptionMatch> parse_optional(const std::string& s) const;
  void classify();

  // Moves out arguments that an action consumes (no one reads them again).
  std::vector<std::string> take(std::size_t from, std::size_t to) {
    return {std::make_move_iterator(args_.begin() + static_cast<std::ptrdiff_t>(from)),
            std::make_move_iterator(args_.begin() + static_cast<std::ptrdiff_t>(to))};
  }
  std::size_t match_option_values(std::size_t action, std::string_view pattern) const;
  std::size_t consume_optional(std::size_t start, const OptionMatch& match);
  std::size_t consume_positionals(std::size_t start);
  void take_action(std::size_t action, std::vector<std::string> values, const std::string& option);
  void take_command(std::size_t action, std::vector<std::string> values);
  Json values_of(std::size_t action, std::vector<std::string> values) const;
  Json convert(std::size_t action, std::string value) const;
  void check(std::size_t action, const Json& value) const;

  const Parser& parser_;
  const Parser::Impl& impl_;
  Invocation& invocation_;
  std::vector<const Argument*> actions_;
  std::vector<std::size_t> positionals_;                   // positional actions in order
  std::size_t next_positional_ = 0;                        // the ones before it are consumed
  std::vector<std::pair<std::string_view, int>> options_;  // option strings in order
  bool has_negative_options_ = false;

  std::vector<std::string> args_;
  std::string pattern_;
  std::vector<std::size_t> option_indices_;  // ascending indices of the 'O' arguments
  std::vector<OptionMatch> option_matches_;  // their options, in the same order
  std::vector<bool> seen_;
  std::vector<std::string> extras_;
  std::vector<std::string> nested_extras_;
  Json* ns_ = nullptr;

  std::vector<Element> elements_;  // scratch of consume_positionals
  std::vector<char> table_;
};

// argparse's _get_option_tuples: the options that s may abbreviate.
std::vector<OptionMatch> Level::option_tuples(const std::string& s) const {
  std::vector<OptionMatch> out;
  if (s[1] == '-') {
    const std::size_t eq = s.find('=');
    const std::string_view prefix = std::string_view(s).substr(0, eq);
    std::optional<std::string> explicit_arg;
    if (eq != std::string::npos) explicit_arg = s.substr(eq + 1);
    for (const auto& [name, action] : options_) {
      if (starts_with(name, prefix)) out.push_back({action, std::string(name), explicit_arg});
    }
  } else {
    const std::size_t split = 1 + char_len(s, 1);
    const std::string_view short_prefix = std::string_view(s).substr(0, split);
    for (const auto& [name, action] : options_) {
      if (name == short_prefix) {
        out.push_back({action, std::string(name), s.substr(split)});
      } else if (starts_with(name, s)) {
        out.push_back({action, std::string(name), std::nullopt});
      }
    }
  }
  return out;
}

// argparse's _parse_optional: nullopt for a value ('A'), else the option
// (action -1 when it looks like an option this level does not know).
std::optional<OptionMatch> Level::parse_optional(const std::string& s) const {
  if (s.empty() || s[0] != '-') return std::nullopt;
  if (const int action = find_option(s); action >= 0) return OptionMatch{action, s, std::nullopt};
  if (s.size() == 1) return std::nullopt;
  if (const std::size_t eq = s.find('='); eq != std::string::npos) {
    const std::string option = s.substr(0, eq);
    if (const int action = find_option(option); action >= 0) {
      return OptionMatch{action, option, s.substr(eq + 1)};
    }
  }
  std::vector<OptionMatch> tuples = option_tuples(s);
  if (tuples.size() > 1) {
    std::vector<std::string> names;
    names.reserve(tuples.size());
    for (const OptionMatch& t : tuples) names.push_back(t.option);
    fail("ambiguous option: " + s + " could match " + join(names, ", "));
  }
  if (tuples.size() == 1) return std::move(tuples.front());
  if (looks_negative(s) && !has_negative_options_) return std::nullopt;
  if (s.find(' ') != std::string::npos) return std::nullopt;
  return OptionMatch{-1, s, std::nullopt};
}

void Level::classify() {
  const std::size_t n = args_.size();
  pattern_.assign(n, 'A');
  for (std::size_t i = 0; i < n; ++i) {
    if (args_[i] == "--") {
      pattern_[i] = '-';  // everything after it stays 'A'
      break;
    }
    if (auto match = parse_optional(args_[i])) {
      pattern_[i] = 'O';
      option_indices_.push_back(i);
      option_matches_.push_back(std::move(*match));
    }
  }
}

// argparse's _match_argument for an option: how many of the following
// arguments it takes (the option patterns have no '-').
std::size_t Level::match_option_values(std::size_t action, std::string_view pattern) const {
  auto run_of_values = [&] {
    std::size_t n = 0;
    while (n < pattern.size() && pattern[n] == 'A') ++n;
    return n;
  };
  switch (kind_of(actions_[action])) {
    case Kind::kOne:
      if (pattern.empty() || pattern[0] != 'A') fail(action, "expected one argument");
      return 1;
    case Kind::kOptional:
      return !pattern.empty() && pattern[0] == 'A' ? 1 : 0;
    case Kind::kZeroOrMore:
      return run_of_values();
    case Kind::kOneOrMore: {
      const std::size_t n = run_of_values();
      if (n == 0) fail(action, "expected at least one argument");
      return n;
    }
    case Kind::kParser:
    case Kind::kNone:
      return 0;
  }
  return 0;
}

// argparse's consume_optional: the option at start, with its values, and the
// single-dash switches joined to it ("-hV").
std::size_t Level::consume_optional(std::size_t start, const OptionMatch& match) {
  int action = match.action;
  std::string option = match.option;
  std::optional<std::string> explicit_arg = match.explicit_arg;

  struct Pending {
    std::size_t action;
    std::vector<std::string> values;
    std::string option;
  };
  std::vector<Pending> pending;
  std::size_t stop = start + 1;
  while (true) {
    if (action < 0) {
      extras_.push_back(args_[start]);
      return start + 1;
    }
    const auto index = static_cast<std::size_t>(action);
    if (explicit_arg) {
      const std::size_t count = match_option_values(index, "A");
      if (count == 0 && option.size() > 1 && option[1] != '-' && !explicit_arg->empty()) {
        pending.push_back({index, {}, option});
        const std::size_t len = char_len(*explicit_arg, 0);
        option = option.substr(0, 1) + explicit_arg->substr(0, len);
        const int next = find_option(option);
        if (next < 0) fail(index, "ignored explicit argument " + literal(*explicit_arg));
        action = next;
        if (explicit_arg->size() > len) {
          explicit_arg = explicit_arg->substr(len);
        } else {
          explicit_arg.reset();
        }
      } else if (count == 1) {
        stop = start + 1;
        pending.push_back({index, {*explicit_arg}, option});
        break;
      } else {
        fail(index, "ignored explicit argument " + literal(*explicit_arg));
      }
    } else {
      const std::size_t first = start + 1;
      const std::size_t count = match_option_values(index, std::string_view(pattern_).substr(first));
      stop = first + count;
      pending.push_back({index, take(first, stop), option});
      break;
    }
  }
  for (Pending& p : pending) take_action(p.action, std::move(p.values), p.option);
  return stop;
}

// argparse's consume_positionals: as many of the remaining positionals as
// match the classification from start on.
std::size_t Level::consume_positionals(std::size_t start) {
  const std::string_view pattern = std::string_view(pattern_).substr(start);
  const std::size_t remaining = positionals_.size() - next_positional_;
  std::vector<std::size_t> counts;
  for (std::size_t take = remaining; take > 0; --take) {
    elements_.clear();
    for (std::size_t k = 0; k < take; ++k) {
      append_pattern(kind_of(actions_[positionals_[next_positional_ + k]]), k, elements_);
    }
    counts.assign(take, 0);
    if (match_elements(pattern, elements_, table_, counts)) break;
    counts.clear();
  }
  const std::size_t first = next_positional_;
  next_positional_ += counts.size();
  for (std::size_t k = 0; k < counts.size(); ++k) {
    take_action(positionals_[first + k], take(start, start + counts[k]), std::string());
    start += counts[k];
  }
  return start;
}

Json Level::convert(std::size_t action, std::string value) const {
  if (!actions_[action]->is_integer) return Json(std::move(value));
  const std::optional<long long> number = text::parse_int(value);
  if (!number) fail(action, "invalid int value: " + literal(value));
  return Json(*number);
}

void Level::check(std::size_t action, const Json& value) const {
  const Argument& a = *actions_[action];
  if (a.choice_values.empty()) return;
  std::vector<std::string> shown;
  shown.reserve(a.choice_values.size());
  for (const std::string& choice : a.choice_values) {
    if (value.is_string() && value.get_ref<const std::string&>() == choice) return;
    // The choices of a whole-number argument compare as numbers.
    const std::optional<long long> number = a.is_integer ? text::parse_int(choice) : std::nullopt;
    const long long n = number.value_or(0);
    if (number.has_value() && value.is_number_integer() && value.get<long long>() == n) return;
    shown.push_back(number.has_value() ? std::to_string(n) : literal(choice));
  }
  fail(action, "invalid choice: " + literal(value) + " (choose from " + join(shown, ", ") + ")");
}

// argparse's _get_values for everything but the slot of command words.
Json Level::values_of(std::size_t action, std::vector<std::string> values) const {
  const Argument& a = *actions_[action];
  const Kind kind = kind_of(&a);
  if (auto dash = std::find(values.begin(), values.end(), "--"); dash != values.end()) values.erase(dash);
  if (values.empty() && kind == Kind::kOptional) {
    Json value = a.is_positional() ? a.default_json : Json();
    if (value.is_string()) {
      value = convert(action, value.get<std::string>());
      check(action, value);
    }
    return value;
  }
  if (values.empty() && kind == Kind::kZeroOrMore && a.is_positional()) {
    Json value = a.default_json.is_null() ? Json::array() : a.default_json;
    check(action, value);
    return value;
  }
  if (values.size() == 1 && (kind == Kind::kOne || kind == Kind::kOptional)) {
    Json value = convert(action, std::move(values.front()));
    check(action, value);
    return value;
  }
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(values.size());
  for (std::string& v : values) list.push_back(convert(action, std::move(v)));
  for (const Json& v : list) check(action, v);
  return list;
}

void Level::take_action(std::size_t action, std::vector<std::string> values, const std::string& option) {
  seen_[action] = true;
  const Argument* a = actions_[action];
  if (a == nullptr) {
    take_command(action, std::move(values));
    return;
  }
  Json value = values_of(action, std::move(values));
  Json& ns = *ns_;
  switch (a->act) {
    case Action::kStore:
      ns[a->dest_name] = std::move(value);
      break;
    case Action::kAppend: {
      Json& list = ns[a->dest_name];
      if (!list.is_array()) list = Json::array();
      list.push_back(std::move(value));
      break;
    }
    case Action::kStoreTrue:
      ns[a->dest_name] = true;
      break;
    case Action::kStoreFalse:
      ns[a->dest_name] = false;
      break;
    case Action::kPaired:
      ns[a->dest_name] = !starts_with(option, "--no-");
      break;
    case Action::kHelp:
      throw Stop{0, parser_.format_help(), ""};
    case Action::kVersion:
      throw Stop{0, a->version_text + "\n", ""};
  }
}

// The slot of command words: the first value names the command, whose parser
// gets all the others.
void Level::take_command(std::size_t action, std::vector<std::string> values) {
  const std::string& word = values.front();
  const Parser::Impl::Command* command = nullptr;
  for (const auto& c : impl_.commands) {
    if (c.name == word) {
      command = &c;
      break;
    }
  }
  if (command == nullptr) {
    std::vector<std::string> names;
    names.reserve(impl_.commands.size());
    for (const auto& c : impl_.commands) names.push_back(literal(c.name));
    fail(action, "invalid choice: " + literal(word) + " (choose from " + join(names, ", ") + ")");
  }
  (*ns_)[impl_.slot_dest] = word;
  invocation_.command_words.push_back(word);
  values.erase(values.begin());
  Json sub = Json::object();
  Level level(*command->parser, invocation_);
  std::vector<std::string> extras = level.run(std::move(values), sub);
  for (auto& [key, value] : sub.items()) (*ns_)[key] = std::move(value);
  nested_extras_.insert(nested_extras_.end(), std::make_move_iterator(extras.begin()),
                        std::make_move_iterator(extras.end()));
}

std::vector<std::string> Level::run(std::vector<std::string> args, Json& ns) {
  ns_ = &ns;
  args_ = std::move(args);
  for (const Argument* a : actions_) {
    const std::string& dest = dest_for(impl_, a);
    if (ns.contains(dest)) continue;
    if (std::optional<Json> value = start_value(a)) ns[dest] = std::move(*value);
  }
  if (impl_.handler) invocation_.handler = impl_.handler;

  classify();

  // Positionals and options alternately, until past the last option.
  std::size_t start = 0;
  std::size_t next_index = 0;  // into option_indices_
  while (!option_indices_.empty() && start <= option_indices_.back()) {
    while (option_indices_[next_index] < start) ++next_index;
    const std::size_t next_option = option_indices_[next_index];
    if (start != next_option) {
      const std::size_t end = consume_positionals(start);
      if (end > start) {
        start = end;
        continue;
      }
    }
    if (start != next_option) {
      extras_.insert(extras_.end(), args_.begin() + static_cast<std::ptrdiff_t>(start),
                     args_.begin() + static_cast<std::ptrdiff_t>(next_option));
      start = next_option;
    }
    start = consume_optional(start, option_matches_[next_index]);
  }
  const std::size_t stop = consume_positionals(start);
  extras_.insert(extras_.end(), args_.begin() + static_cast<std::ptrdiff_t>(stop), args_.end());

  std::vector<std::string> missing;
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (seen_[i]) continue;
    const Argument* a = actions_[i];
    if (is_required(impl_, a)) {
      missing.push_back(action_name(impl_, a));
    } else if (a != nullptr && a->is_integer && a->default_json.is_string()) {
      // A text default of a whole-number argument is read like a given value.
      auto it = ns.find(a->dest_name);
      if (it != ns.end() && *it == a->default_json) *it = convert(i, a->default_json.get<std::string>());
    }
  }
  if (!missing.empty()) fail("the following arguments are required: " + join(missing, ", "));

  extras_.insert(extras_.end(), std::make_move_iterator(nested_extras_.begin()),
                 std::make_move_iterator(nested_extras_.end()));
  return std::move(extras_);
}

// ---------------------------------------------------------------------------
// Help and usage, after argparse's HelpFormatter (text width 78: an 80-column
// terminal less two, help column at most 24).

constexpr std::size_t kTextWidth = 78;
constexpr std::size_t kMaxHelpPosition = 24;

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string metavar_of(const Parser::Impl& impl, const Argument* a) {
  if (a == nullptr) {
    std::vector<std::string> names;
    names.reserve(impl.commands.size());
    for (const auto& c : impl.commands) names.push_back(c.name);
    return "{" + join(names, ",") + "}";
  }
  if (!a->metavar_name.empty()) return a->metavar_name;
  if (!a->choice_values.empty()) return "{" + join(a->choice_values, ",") + "}";
  return a->is_positional() ? a->dest_name : upper_ascii(a->dest_name);
}

std::string format_args(Kind kind, const std::string& m) {
  switch (kind) {
    case Kind::kOne:
      return m;
    case Kind::kOptional:
      return "[" + m + "]";
    case Kind::kZeroOrMore:
      return "[" + m + " ...]";
    case Kind::kOneOrMore:
      return m + " [" + m + " ...]";
    case Kind::kParser:
      return m + " ...";
    case Kind::kNone:
      return {};
  }
  return m;
}

std::string usage_of(const Parser::Impl& impl, const Argument* a) {
  if (is_positional(a)) return format_args(kind_of(a), metavar_of(impl, a));
  std::string part;
  if (kind_of(a) == Kind::kNone) {
    part = a->act == Action::kPaired ? join(a->names, " | ") : a->names.front();
  } else {
    part = a->names.front() + " " + format_args(kind_of(a), metavar_of(impl, a));
  }
  return a->is_required ? part : "[" + part + "]";
}

std::string invocation_of(const Parser::Impl& impl, const Argument* a) {
  if (is_positional(a)) return metavar_of(impl, a);
  if (kind_of(a) == Kind::kNone) return join(a->names, ", ");
  const std::string args = format_args(kind_of(a), metavar_of(impl, a));
  std::vector<std::string> parts;
  parts.reserve(a->names.size());
  for (const std::string& name : a->names) parts.push_back(name + " " + args);
  return join(parts, ", ");
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The pieces argparse wraps usage at: r'\(.*?\)+(?=\s|$)|\[.*?\]+(?=\s|$)|\S+'.
void usage_tokens(std::string_view s, std::vector<std::string>& out) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (is_blank(s[i])) {
      ++i;
      continue;
    }
    std::size_t end = std::string_view::npos;
    if (s[i] == '(' || s[i] == '[') {
      const char close = s[i] == '(' ? ')' : ']';
      for (std::size_t p = i + 1; p < s.size() && s[p] != '\n'; ++p) {
        if (s[p] != close) continue;
        std::size_t q = p;
        while (q < s.size() && s[q] == close) ++q;
        if (q == s.size() || is_blank(s[q])) {
          end = q;
          break;
        }
      }
    }
    if (end == std::string_view::npos) {
      end = i;
      while (end < s.size() && !is_blank(s[end])) ++end;
    }
    out.emplace_back(s.substr(i, end - i));
    i = end;
  }
}

std::vector<std::string> usage_lines(const std::vector<std::string>& parts, const std::string& indent,
                                     const std::string* prefix) {
  std::vector<std::string> lines;
  std::vector<std::string> line;
  std::size_t line_len = (prefix != nullptr ? prefix->size() : indent.size()) - 1;
  for (const std::string& part : parts) {
    if (line_len + 1 + width_of(part) > kTextWidth && !line.empty()) {
      lines.push_back(indent + join(line, " "));
      line.clear();
      line_len = indent.size() - 1;
    }
    line.push_back(part);
    line_len += width_of(part) + 1;
  }
  if (!line.empty()) lines.push_back(indent + join(line, " "));
  if (prefix != nullptr && !lines.empty()) lines.front().erase(0, indent.size());
  return lines;
}

// The usage text after "usage: ", wrapped as argparse does.
std::string usage_body(const Parser& parser) {
  const Parser::Impl& impl = parser.impl();
  const std::vector<const Argument*> actions = actions_of(impl);
  std::vector<std::string> opt_usages;
  std::vector<std::string> pos_usages;
  for (const Argument* a : actions) {
    if (a != nullptr && a->is_hidden) continue;
    (is_positional(a) ? pos_usages : opt_usages).push_back(usage_of(impl, a));
  }
  const std::string opt_usage = join(opt_usages, " ");
  const std::string pos_usage = join(pos_usages, " ");
  std::string usage = parser.prog();
  if (!opt_usage.empty()) usage += " " + opt_usage;
  if (!pos_usage.empty()) usage += " " + pos_usage;
  const std::string prefix = "usage: ";
  if (prefix.size() + width_of(usage) <= kTextWidth) return usage;

  std::vector<std::string> opt_parts;
  std::vector<std::string> pos_parts;
  usage_tokens(opt_usage, opt_parts);
  usage_tokens(pos_usage, pos_parts);
  const std::string& prog = parser.prog();
  std::vector<std::string> lines;
  if ((prefix.size() + width_of(prog)) * 4 <= kTextWidth * 3) {
    const std::string indent(prefix.size() + width_of(prog) + 1, ' ');
    std::vector<std::string> first = {prog};
    if (!opt_parts.empty()) {
      first.insert(first.end(), opt_parts.begin(), opt_parts.end());
      lines = usage_lines(first, indent, &prefix);
      std::vector<std::string> more = usage_lines(pos_parts, indent, nullptr);
      lines.insert(lines.end(), more.begin(), more.end());
    } else if (!pos_parts.empty()) {
      first.insert(first.end(), pos_parts.begin(), pos_parts.end());
      lines = usage_lines(first, indent, &prefix);
    } else {
      lines = first;
    }
  } else {
    const std::string indent(prefix.size(), ' ');
    std::vector<std::string> parts = opt_parts;
    parts.insert(parts.end(), pos_parts.begin(), pos_parts.end());
    lines = usage_lines(parts, indent, nullptr);
    if (lines.size() > 1) {
      lines = usage_lines(opt_parts, indent, nullptr);
      std::vector<std::string> more = usage_lines(pos_parts, indent, nullptr);
      lines.insert(lines.end(), more.begin(), more.end());
    }
    lines.insert(lines.begin(), prog);
  }
  return join(lines, "\n");
}

bool is_word_char(char32_t c) { return c == U'_' || text::is_alnum(c); }        // \w
bool is_letter(char32_t c) { return is_word_char(c) && !text::is_decimal(c); }  // [^\d\W]
bool is_word_punct(char32_t c) {                                                // [\w!"'&.,?]
  return is_word_char(c) || c == U'!' || c == U'"' || c == U'\'' || c == U'&' || c == U'.' || c == U',' || c == U'?';
}

// A run of two or more '-' at i followed by a word character: its length, else 0.
std::size_t em_dash_at(const std::u32string& s, std::size_t i) {
  std::size_t end = i;
  while (end < s.size() && s[end] == U'-') ++end;
  return end - i >= 2 && end < s.size() && is_word_char(s[end]) ? end - i : 0;
}

// textwrap's chunks (TextWrapper.wordsep_re): blank runs, and words broken
// after hyphens between letters ("goof-", "ball") and around em-dashes.
std::vector<std::u32string> wrap_chunks(const std::u32string& s) {
  std::vector<std::u32string> chunks;
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t end = i;
    if (s[i] == U' ') {
      while (end < n && s[end] == U' ') ++end;
    } else if (const std::size_t dashes = i > 0 && is_word_punct(s[i - 1]) ? em_dash_at(s, i) : 0) {
      end = i + dashes;
    } else {
      for (std::size_t k = i + 1;; ++k) {
        // "-" after two letters (or letter, "-", letter), before letter, optional "-", letter.
        if (k < n && s[k] == U'-' &&
            ((k >= 2 && is_letter(s[k - 2]) && is_letter(s[k - 1])) ||
             (k >= 3 && is_letter(s[k - 3]) && s[k - 2] == U'-' && is_letter(s[k - 1]))) &&
            k + 1 < n && is_letter(s[k + 1]) &&
            ((k + 2 < n && is_letter(s[k + 2])) || (k + 3 < n && s[k + 2] == U'-' && is_letter(s[k + 3])))) {
          end = k + 1;
          break;
        }
        if (k == n || s[k] == U' ' || (is_word_punct(s[k - 1]) && em_dash_at(s, k) > 0)) {
          end = k;
          break;
        }
      }
    }
    chunks.push_back(s.substr(i, end - i));
    i = end;
  }
  return chunks;
}

bool is_blank_chunk(const std::u32string& chunk) {
  return std::all_of(chunk.begin(), chunk.end(), [](char32_t c) { return c == U' '; });
}

// argparse's _split_lines / _fill_text: blank runs made single blanks, then
// textwrap.wrap (long words cut, at a hyphen where there is one).
std::vector<std::string> wrap(std::string_view text, std::size_t width) {
  std::u32string collapsed;
  for (char32_t c : text::decode(text)) {
    const bool blank = c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f';
    if (!blank) {
      collapsed.push_back(c);
    } else if (!collapsed.empty() && collapsed.back() != U' ') {
      collapsed.push_back(U' ');
    }
  }
  if (!collapsed.empty() && collapsed.back() == U' ') collapsed.pop_back();

  std::vector<std::u32string> chunks = wrap_chunks(collapsed);
  std::reverse(chunks.begin(), chunks.end());
  std::vector<std::string> lines;
  while (!chunks.empty()) {
    std::vector<std::u32string> line;
    std::size_t len = 0;
    if (is_blank_chunk(chunks.back()) && !lines.empty()) chunks.pop_back();
    while (!chunks.empty() && len + chunks.back().size() <= width) {
      len += chunks.back().size();
      line.push_back(std::move(chunks.back()));
      chunks.pop_back();
    }
    if (!chunks.empty() && chunks.back().size() > width) {
      // A word longer than a line: fill this one, cutting after its last
      // hyphen that fits when one has something other than hyphens before it.
      std::u32string& chunk = chunks.back();
      const std::size_t room = width < 1 ? 1 : width - len;
      std::size_t cut = room;
      if (chunk.size() > room && room > 0) {
        const std::size_t hyphen = chunk.rfind(U'-', room - 1);
        if (hyphen != std::u32string::npos && hyphen > 0 && chunk.find_first_not_of(U'-') < hyphen) {
          cut = hyphen + 1;
        }
      }
      line.push_back(chunk.substr(0, cut));
      chunk.erase(0, cut);
    }
    if (!line.empty() && is_blank_chunk(line.back())) line.pop_back();
    if (!line.empty()) {
      std::u32string joined;
      for (const std::u32string& piece : line) joined += piece;
      lines.push_back(text::encode(joined));
    }
  }
  return lines;
}

void format_item(std::string& out, const std::string& header, const std::string& help, std::size_t indent,
                 std::size_t help_position) {
  const std::size_t help_width = std::max<std::size_t>(kTextWidth - help_position, 11);
  const std::size_t action_width = help_position - indent - 2;
  out.append(indent, ' ');
  out += header;
  const std::vector<std::string> lines = wrap(help, help_width);
  if (help.empty()) {
    out += '\n';
    return;
  }
  std::size_t first_indent = 0;
  if (width_of(header) <= action_width) {
    out.append(action_width - width_of(header) + 2, ' ');
  } else {
    out += '\n';
    first_indent = help_position;
  }
  if (lines.empty()) {
    if (first_indent == 0) out += '\n';
    return;
  }
  out.append(first_indent, ' ');
  out += lines.front();
  out += '\n';
  for (std::size_t k = 1; k < lines.size(); ++k) {
    out.append(help_position, ' ');
    out += lines[k];
    out += '\n';
  }
}

}  // namespace

std::string Parser::format_usage() const { return "usage: " + usage_body(*this) + "\n"; }

std::string Parser::format_help() const {
  const std::vector<const Argument*> actions = actions_of(*impl_);
  std::size_t max_len = 0;
  for (const Argument* a : actions) {
    if (a != nullptr && a->is_hidden) continue;
    max_len = std::max(max_len, width_of(invocation_of(*impl_, a)) + 2);
    if (a == nullptr) {
      for (const auto& c : impl_->commands) max_len = std::max(max_len, width_of(c.name) + 2);
    }
  }
  const std::size_t help_position = std::min(max_len + 2, kMaxHelpPosition);

  std::string out = "usage: " + usage_body(*this) + "\n\n";
  if (!description_.empty()) {
    const std::vector<std::string> lines = wrap(description_, kTextWidth);
    if (!lines.empty()) out += join(lines, "\n") + "\n\n";
  }
  for (const bool positional : {true, false}) {
    std::string items;
    for (const Argument* a : actions) {
      if (is_positional(a) != positional || (a != nullptr && a->is_hidden)) continue;
      format_item(items, invocation_of(*impl_, a), a != nullptr ? a->help : std::string(), 2, help_position);
      if (a == nullptr) {
        for (const auto& c : impl_->commands) format_item(items, c.name, c.help, 4, help_position);
      }
    }
    if (items.empty()) continue;
    out += positional ? "positional arguments:\n" : "options:\n";
    out += items;
    out += "\n";
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out += '\n';
  return out;
}

// ---------------------------------------------------------------------------
// parse

ParseResult parse(const Parser& root, const std::vector<std::string>& argv) {
  ParseResult result;
  try {
    Level level(root, result.invocation);
    std::vector<std::string> extras = level.run(argv, result.invocation.values);
    if (!extras.empty()) {
      throw Stop{2, "",
                 root.format_usage() + root.prog() + ": error: unrecognized arguments: " + join(extras, " ") + "\n"};
    }
    result.ok = true;
    result.exit_code = 0;
  } catch (Stop& stop) {
    result.ok = false;
    result.exit_code = stop.code;
    result.out = std::move(stop.out);
    result.err = std::move(stop.err);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Invocation

namespace {

// The value of a dest, nullptr when it is null. A dest that no parsed level
// declared is a programming error: a misspelt name would otherwise read as
// an absent option.
const Json* find_value(const Json& values, const std::string& dest) {
  auto it = values.find(dest);
  if (it == values.end()) throw UndeclaredOption("no such option declared by this command: " + dest);
  if (it->is_null()) return nullptr;
  return &*it;
}

std::optional<long long> as_int(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<unsigned long long>();
      return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    return value.get<long long>();
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_float()) return static_cast<long long>(value.get<double>());
  if (value.is_string()) return text::parse_int(value.get_ref<const std::string&>());
  return std::nullopt;
}

bool as_bool(const Json& value) { return value.is_boolean() ? value.get<bool>() : json::truthy(value); }

std::string as_text(const Json& value) { return value.is_string() ? value.get<std::string>() : text_form(value); }

}  // namespace

bool Invocation::has(const std::string& dest) const { return find_value(values, dest) != nullptr; }

std::string Invocation::str(const std::string& dest) const {
  const Json* value = find_value(values, dest);
  return value == nullptr ? std::string() : as_text(*value);
}

std::optional<std::string> Invocation::opt_str(const std::string& dest) const {
  const Json* value = find_value(values, dest);
  if (value == nullptr) return std::nullopt;
  return as_text(*value);
}

long long Invocation::integer(const std::string& dest) const { return opt_int(dest).value_or(0); }

std::optional<long long> Invocation::opt_int(const std::string& dest) const {
  const Json* value = find_value(values, dest);
  if (value == nullptr) return std::nullopt;
  return as_int(*value);
}

bool Invocation::flag(const std::string& dest) const {
  const Json* value = find_value(values, dest);
  return value != nullptr && as_bool(*value);
}

std::optional<bool> Invocation::opt_bool(const std::string& dest) const {
  const Json* value = find_value(values, dest);
  if (value == nullptr) return std::nullopt;
  return as_bool(*value);
}

std::vector<std::string> Invocation::strings(const std::string& dest) const {
  const Json* value = find_value(values, dest);
  std::vector<std::string> out;
  if (value == nullptr) return out;
  if (!value->is_array()) {
    out.push_back(as_text(*value));
    return out;
  }
  out.reserve(value->size());
  for (const Json& item : *value) out.push_back(as_text(item));
  return out;
}

std::optional<std::string> Invocation::vault_root() const {
  const Json* value = find_value(values, "vault_root");
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return value->get<std::string>();
}

}  // namespace mirn::args
