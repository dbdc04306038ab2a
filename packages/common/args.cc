// The command-line parser's model: arguments, parsers and their command
// words, and the parsed invocation with its accessors.
#include "common/args.h"

#include <algorithm>
#include <climits>
#include <string_view>
#include <utility>

#include "common/args_internal.h"
#include "common/json.h"
#include "common/literal.h"
#include "common/text.h"

namespace mirn::args {

using namespace detail;

namespace detail {

// Checks the size first, then compares only the leading prefix.size() characters, so an empty
// prefix always matches.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Argument

Argument& Argument::required(bool value) {
  // Each setter returns the argument itself, so calls chain, as in
  // option(...).required().choices(...).
  is_required = value;
  return *this;
}

Argument& Argument::choices(std::vector<std::string> values) {
  choice_values = std::move(values);
  return *this;
}

Argument& Argument::transform(Transform fn) {
  value_transform = fn;
  return *this;
}

Argument& Argument::integer() {
  is_integer = true;
  return *this;
}

Argument& Argument::default_value(const Json& value) {
  // A null pointer means no default was set; default_json then returns a static null, so an
  // explicit null default reads the same as none.
  default_ = std::make_shared<const Json>(value);
  return *this;
}

// Without this overload a string literal would pick the bool overload, because a pointer-to-bool
// conversion beats the user-defined conversion to string_view.
Argument& Argument::default_value(const char* text) { return default_value(Json(text)); }

Argument& Argument::default_value(std::string_view text) { return default_value(Json(text)); }

Argument& Argument::default_value(int number) { return default_value(Json(number)); }

Argument& Argument::default_value(long long number) { return default_value(Json(number)); }

Argument& Argument::default_value(bool value) { return default_value(Json(value)); }

const Json& Argument::default_json() const {
  // A function-local static, so a reference to it stays valid after the call returns.
  static const Json kAbsent;
  return default_ ? *default_ : kAbsent;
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

// "--name" -> "--name", "--no-name" (argparse's BooleanOptionalAction).
std::vector<std::string> with_negative_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size() * 2);
  for (const std::string& name : names) {
    out.push_back(name);
    // For example "--dry-run" adds "--no-dry-run"; a short name such as "-v" gets no negative
    // form.
    if (starts_with(name, "--")) out.push_back("--no-" + name.substr(2));
  }
  return out;
}

}  // namespace

Argument& Argument::action(Action value) {
  // Names are doubled only on the first switch to kPaired, so setting the action twice adds no
  // repeated "--no-" names.
  if (value == Action::kPaired && act != Action::kPaired) names = with_negative_names(names);
  act = value;
  return *this;
}

// ---------------------------------------------------------------------------
// Parser

namespace {

// The dest of an option: its first long name, else its first name, without
// the leading dashes and with "-" read as "_".
std::string dest_of(const std::vector<std::string>& names) {
  // Prefers the first name starting with "--": {"-o", "--out-dir"} gives "out_dir", {"-v"} gives
  // "v", a name of dashes only gives "", and no names give "".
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
  // The lambda runs once, on first use, under C++'s guarantee that a static local is initialized
  // only once.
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

// Arguments are held by unique_ptr, so the returned reference stays valid when later pushes
// reallocate the vector.
Argument& Parser::option(std::vector<std::string> names, std::string help) {
  auto argument = std::make_unique<Argument>();
  argument->dest_name = dest_of(names);
  argument->names = std::move(names);
  argument->help = std::move(help);
  impl_->arguments.push_back(std::move(argument));
  return *impl_->arguments.back();
}

// Lets a braced list such as {"-o", "--out"} bind here instead of being ambiguous between the
// vector and single-string overloads.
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

// A positional has no names, and its dest is taken verbatim rather than derived by dest_of.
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

Parser& Parser::command(std::string name, std::string help, std::string description) {
  // Only the first command records the slot position and builds the prefix; later commands reuse
  // both, and arguments added after the first command sit after the slot.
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
  // For a program "tool" with one visible positional, the subcommand's program is "tool", then
  // that positional's usage text, then the command name.
  auto parser = std::make_unique<Parser>(impl_->command_prefix + " " + name, std::move(description));
  Parser& ref = *parser;
  // The fill starts empty; the overload taking a Fill sets it on this same entry.
  impl_->commands.push_back({std::move(name), std::move(help), std::move(parser), nullptr});
  return ref;
}

void Parser::command(std::string name, std::string help, std::string description, Fill fill) {
  command(std::move(name), std::move(help), std::move(description));
  // back() is the entry that the call above just appended.
  impl_->commands.back().fill = std::move(fill);
}

Parser& Parser::commands_dest(std::string dest) {
  impl_->slot_dest = std::move(dest);
  return *this;
}

Parser& Parser::commands_optional() {
  impl_->slot_required = false;
  return *this;
}

const std::string& Parser::slot_name() const { return impl_->slot_dest; }

Parser& Parser::handler(Handler h) {
  impl_->handler = std::move(h);
  return *this;
}

// ---------------------------------------------------------------------------
// Actions of one parser level

namespace detail {

// The actions of a level in argparse's order: -h first, then the arguments as
// added, the slot of command words (nullptr) where the first command was added.
std::vector<const Argument*> actions_of(const Parser::Impl& impl) {
  // With arguments a0, a1, a2 and the first command added when one argument existed, the result is
  // [help, a0, nullptr, a1, a2]; the reserve covers the help entry and the slot.
  std::vector<const Argument*> out;
  out.reserve(impl.arguments.size() + 2);
  out.push_back(&help_argument());
  const bool has_slot = !impl.commands.empty();
  for (std::size_t i = 0; i < impl.arguments.size(); ++i) {
    if (has_slot && i == impl.slot_position) out.push_back(nullptr);
    out.push_back(impl.arguments[i].get());
  }
  // When no argument was added after the first command, the slot goes at the end.
  if (has_slot && impl.slot_position >= impl.arguments.size()) out.push_back(nullptr);
  return out;
}

bool is_positional(const Argument* a) { return a == nullptr || a->is_positional(); }

Kind kind_of(const Argument* a) {
  if (a == nullptr) return Kind::kParser;
  // Only store and append take values; flags, help and version consume none.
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
  // Reached only if arity holds a value outside the listed enumerators.
  return Kind::kOne;
}

const std::string& dest_for(const Parser::Impl& impl, const Argument* a) {
  return a == nullptr ? impl.slot_dest : a->dest_name;
}

// The name of an action in messages (argparse's _get_action_name).
std::string action_name(const Parser::Impl& impl, const Argument* a) {
  if (a == nullptr) return impl.slot_dest;
  // For example {"-o", "--out"} is named "-o/--out".
  if (!a->names.empty()) return join(a->names, "/");
  if (!a->metavar_name.empty()) return a->metavar_name;
  return a->dest_name;
}

bool is_required(const Parser::Impl& impl, const Argument* a) {
  if (a == nullptr) return impl.slot_required;
  if (!a->is_positional()) return a->is_required;
  // A positional with "?" is never required, one with "*" only when it has no default, and every
  // other arity always.
  switch (kind_of(a)) {
    case Kind::kOptional:
      return false;
    case Kind::kZeroOrMore:
      return a->default_json().is_null();
    default:
      return true;
  }
}

// The value a dest starts with; nullopt for help and version, which set none.
std::optional<Json> start_value(const Argument* a) {
  // The command slot starts as null.
  if (a == nullptr) return Json();
  switch (a->act) {
    case Action::kHelp:
    case Action::kVersion:
      return std::nullopt;
    case Action::kStoreTrue:
      // store_true starts false and store_false starts true unless a default was given; append
      // starts as an empty list.
      return a->default_json().is_null() ? Json(false) : a->default_json();
    case Action::kStoreFalse:
      return a->default_json().is_null() ? Json(true) : a->default_json();
    case Action::kAppend:
      return a->default_json().is_null() ? Json::array() : a->default_json();
    default:
      return a->default_json();
  }
}

// Length of the UTF-8 character at s[i] (1 for a byte that starts none), so
// that invalid bytes count one character each, as Python's surrogate escapes.
std::size_t char_len(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  // Bytes below 0xC2 (ASCII, stray continuation bytes, 0xC0 and 0xC1) and bytes from 0xF5 up count
  // as one; "é" as C3 A9 gives 2.
  std::size_t len = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  // A sequence cut off by the end of the text counts as one byte.
  if (i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

// Number of characters (code points) of a UTF-8 text.
std::size_t width_of(std::string_view s) {
  std::size_t n = 0;
  // "héllo" is 6 bytes but 5 characters.
  for (std::size_t i = 0; i < s.size(); i += char_len(s, i)) ++n;
  return n;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Invocation

namespace {

// The value of a dest, nullptr when it is null. A dest that no parsed level
// declared is a programming error: a misspelt name would otherwise read as
// an absent option.
const Json* find_value(const Json& values, const std::string& dest) {
  auto it = values.find(dest);
  // An undeclared dest throws UndeclaredOption, while a declared dest with no value is null and
  // reads as absent.
  if (it == values.end()) throw UndeclaredOption("no such option declared by this command: " + dest);
  if (it->is_null()) return nullptr;
  return &*it;
}

std::optional<long long> as_int(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<unsigned long long>();
      // Unsigned values above LLONG_MAX clamp to LLONG_MAX.
      return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    return value.get<long long>();
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  // Floats truncate toward zero: 2.9 gives 2 and -2.9 gives -2; strings give whatever
  // text::parse_int returns.
  if (value.is_number_float()) return static_cast<long long>(value.get<double>());
  if (value.is_string()) return text::parse_int(value.get_ref<const std::string&>());
  return std::nullopt;
}

// Non-boolean values follow json::truthy.
bool as_bool(const Json& value) { return value.is_boolean() ? value.get<bool>() : json::truthy(value); }

// Strings come back unquoted; any other value goes through text_form.
std::string as_text(const Json& value) { return value.is_string() ? value.get<std::string>() : text_form(value); }

}  // namespace

Invocation::Invocation() : values_(std::make_unique<Json>(Json::object())) {}
// The values are deep-copied into a new Json, so a copy never shares state with its source.
Invocation::Invocation(const Invocation& other)
    : handler(other.handler), command_words(other.command_words), values_(std::make_unique<Json>(*other.values_)) {}
Invocation::Invocation(Invocation&& other) noexcept = default;
Invocation& Invocation::operator=(const Invocation& other) {
  // Copy assignment builds a temporary copy and move-assigns it; the self-check skips the needless
  // copy.
  if (this != &other) *this = Invocation(other);
  return *this;
}
Invocation& Invocation::operator=(Invocation&& other) noexcept = default;
Invocation::~Invocation() = default;

// A declared dest holding null reports false; an undeclared dest throws instead.
bool Invocation::has(const std::string& dest) const { return find_value(*values_, dest) != nullptr; }

std::string Invocation::str(const std::string& dest) const {
  const Json* value = find_value(*values_, dest);
  return value == nullptr ? std::string() : as_text(*value);
}

std::optional<std::string> Invocation::opt_str(const std::string& dest) const {
  const Json* value = find_value(*values_, dest);
  if (value == nullptr) return std::nullopt;
  return as_text(*value);
}

// Returns 0 both when the value is absent and when as_int cannot read it.
long long Invocation::integer(const std::string& dest) const { return opt_int(dest).value_or(0); }

std::optional<long long> Invocation::opt_int(const std::string& dest) const {
  const Json* value = find_value(*values_, dest);
  if (value == nullptr) return std::nullopt;
  return as_int(*value);
}

bool Invocation::flag(const std::string& dest) const {
  const Json* value = find_value(*values_, dest);
  // A null or missing value reads as false rather than as absent.
  return value != nullptr && as_bool(*value);
}

std::optional<bool> Invocation::opt_bool(const std::string& dest) const {
  const Json* value = find_value(*values_, dest);
  if (value == nullptr) return std::nullopt;
  return as_bool(*value);
}

std::vector<std::string> Invocation::strings(const std::string& dest) const {
  const Json* value = find_value(*values_, dest);
  std::vector<std::string> out;
  if (value == nullptr) return out;
  // A single scalar value is returned as a one-element list.
  if (!value->is_array()) {
    out.push_back(as_text(*value));
    return out;
  }
  out.reserve(value->size());
  for (const Json& item : *value) out.push_back(as_text(item));
  return out;
}

std::optional<std::string> Invocation::vault_root() const {
  const Json* value = find_value(*values_, "vault_root");
  // Null, non-string and empty values all read as no vault root; an undeclared vault_root dest
  // still throws.
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return value->get<std::string>();
}

}  // namespace mirn::args
