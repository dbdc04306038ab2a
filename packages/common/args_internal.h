// Internals of the command-line parser shared by its parts: the parse
// (args_parse.cc), the help layout (args_help.cc) and the word wrapping
// (args_wrap.cc). Not for use outside them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/args.h"
#include "common/text.h"

namespace mirn::args {

struct Parser::Impl {
  struct Command {
    std::string name;
    std::string help;
    std::unique_ptr<Parser> parser;
    mutable Parser::Fill fill;  // run once, when the word is first chosen
  };
  std::vector<std::unique_ptr<Argument>> arguments;
  std::vector<Command> commands;
  std::size_t slot_position = 0;  // number of arguments added before the first command
  std::string command_prefix;     // program of the commands, less their word
  std::string slot_dest = "command";
  bool slot_required = true;
  Handler handler;
};

namespace detail {

using text::join;

// The nargs pattern of an action. kNone: a switch, no values.
enum class Kind { kOne, kOptional, kZeroOrMore, kOneOrMore, kParser, kNone };

// The actions of a level in argparse's order: -h first, then the arguments as
// added, the slot of command words (nullptr) where the first command was added.
std::vector<const Argument*> actions_of(const Parser::Impl& impl);
bool is_positional(const Argument* a);
Kind kind_of(const Argument* a);
const std::string& dest_for(const Parser::Impl& impl, const Argument* a);
// The name of an action in messages (argparse's _get_action_name).
std::string action_name(const Parser::Impl& impl, const Argument* a);
bool is_required(const Parser::Impl& impl, const Argument* a);
// The value a dest starts with; nullopt for help and version, which set none.
std::optional<Json> start_value(const Argument* a);
// Length of the UTF-8 character at s[i] (1 for a byte that starts none), so
// that invalid bytes count one character each, as Python's surrogate escapes.
std::size_t char_len(std::string_view s, std::size_t i);
// Number of characters (code points) of a UTF-8 text.
std::size_t width_of(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);

// The part of the usage line for one action (args_help.cc).
std::string usage_of(const Parser::Impl& impl, const Argument* a);

// argparse's text wrapping of help (args_wrap.cc): blank runs made single
// blanks, then lines of at most width characters, long words cut.
std::vector<std::string> wrap(std::string_view text, std::size_t width);

}  // namespace detail
}  // namespace mirn::args
