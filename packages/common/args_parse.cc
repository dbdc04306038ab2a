// The parse of a command line. It follows Python's argparse (3.11)
// _parse_known_args step by step: the desktop and the scripts that run the
// engine were written against that parser, and a command line must mean to
// the engine what it meant to them:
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
#include <algorithm>
#include <string_view>
#include <utility>

#include "common/args.h"
#include "common/args_internal.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::args {

using namespace detail;

namespace {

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
  if (actions_[action]->value_transform) value = actions_[action]->value_transform(value);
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
    Json value = a.is_positional() ? a.default_json() : Json();
    if (value.is_string()) {
      value = convert(action, value.get<std::string>());
      check(action, value);
    }
    return value;
  }
  if (values.empty() && kind == Kind::kZeroOrMore && a.is_positional()) {
    Json value = a.default_json().is_null() ? Json::array() : a.default_json();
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
  if (command->fill) std::exchange(command->fill, nullptr)(*command->parser);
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
    } else if (a != nullptr && a->is_integer && a->default_json().is_string()) {
      // A text default of a whole-number argument is read like a given value.
      auto it = ns.find(a->dest_name);
      if (it != ns.end() && *it == a->default_json()) *it = convert(i, a->default_json().get<std::string>());
    }
  }
  if (!missing.empty()) fail("the following arguments are required: " + join(missing, ", "));

  extras_.insert(extras_.end(), std::make_move_iterator(nested_extras_.begin()),
                 std::make_move_iterator(nested_extras_.end()));
  return std::move(extras_);
}

}  // namespace

// ---------------------------------------------------------------------------
// parse

ParseResult parse(const Parser& root, const std::vector<std::string>& argv) {
  ParseResult result;
  try {
    Level level(root, result.invocation);
    std::vector<std::string> extras = level.run(argv, result.invocation.values());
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

}  // namespace mirn::args
