// Help and usage texts of the command-line parser, laid out as argparse's
// HelpFormatter lays them out.
#include <algorithm>
#include <string_view>

#include "common/args.h"
#include "common/args_internal.h"
#include "common/text.h"

namespace mirn::args {

using namespace detail;

namespace {

// ---------------------------------------------------------------------------
// Help and usage, after argparse's HelpFormatter (text width 78: an 80-column
// terminal less two, help column at most 24).

constexpr std::size_t kTextWidth = 78;
constexpr std::size_t kMaxHelpPosition = 24;

// Only the ASCII letters a to z are changed, so other bytes, including those of UTF-8 characters,
// pass through unchanged; "birth_year" becomes "BIRTH_YEAR".
std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// A null action stands for the slot of command words, shown as the command names in order inside
// braces, such as "{add,list}". Otherwise an explicit metavar wins, then the choices in braces,
// then the dest: kept as it is for a positional, upper-cased for an option.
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

// For the metavar "FILE": kOptional gives "[FILE]", kOneOrMore gives "FILE [FILE ...]", kParser
// gives "FILE ...", and kNone gives nothing.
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

}  // namespace

// A switch shows only its first name, except a paired switch, which shows all of them ("--color |
// --no-color"). Only options are bracketed when not required; a positional's optionality shows
// through its nargs form alone.
std::string detail::usage_of(const Parser::Impl& impl, const Argument* a) {
  if (is_positional(a)) return format_args(kind_of(a), metavar_of(impl, a));
  std::string part;
  if (kind_of(a) == Kind::kNone) {
    part = a->act == Action::kPaired ? join(a->names, " | ") : a->names.front();
  } else {
    part = a->names.front() + " " + format_args(kind_of(a), metavar_of(impl, a));
  }
  return a->is_required ? part : "[" + part + "]";
}

namespace {

// The header of a help row repeats the value form after each option string, for example "-p
// PROJECT, --project PROJECT".
std::string invocation_of(const Parser::Impl& impl, const Argument* a) {
  if (is_positional(a)) return metavar_of(impl, a);
  if (kind_of(a) == Kind::kNone) return join(a->names, ", ");
  const std::string args = format_args(kind_of(a), metavar_of(impl, a));
  std::vector<std::string> parts;
  parts.reserve(a->names.size());
  for (const std::string& name : a->names) parts.push_back(std::string(name).append(" ").append(args));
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
    // npos means no bracketed group ends here, and the token falls back to a plain run of
    // non-blanks.
    std::size_t end = std::string_view::npos;
    if (s[i] == '(' || s[i] == '[') {
      const char close = s[i] == '(' ? ')' : ']';
      // A group may not cross a line feed. It ends at the first run of closers that is followed by
      // a blank or the end of the text. For "[a]b [c]", the first "]" is skipped because "b"
      // follows it.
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
  // Each part adds its width plus one for its separating blank, so starting one short cancels the
  // blank counted before the first part.
  std::size_t line_len = (prefix != nullptr ? prefix->size() : indent.size()) - 1;
  for (const std::string& part : parts) {
    // An empty line always takes the part, so a part wider than the text width still gets a line
    // of its own rather than looping.
    if (line_len + 1 + width_of(part) > kTextWidth && !line.empty()) {
      lines.push_back(indent + join(line, " "));
      line.clear();
      line_len = indent.size() - 1;
    }
    line.push_back(part);
    line_len += width_of(part) + 1;
  }
  if (!line.empty()) lines.push_back(indent + join(line, " "));
  // With a prefix, the caller already writes "usage: " before the first line, so the indentation
  // of that line is dropped.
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
  // The whole usage fits on one line after "usage: " and is returned unwrapped.
  if (prefix.size() + width_of(usage) <= kTextWidth) return usage;

  std::vector<std::string> opt_parts;
  std::vector<std::string> pos_parts;
  usage_tokens(opt_usage, opt_parts);
  usage_tokens(pos_usage, pos_parts);
  const std::string& prog = parser.prog();
  std::vector<std::string> lines;
  // Take a short program name such as "mirn": (7 + 4) * 4 = 44 ≤ 234. Continuation lines are then
  // indented 12 columns, lining up with the first option.
  if ((prefix.size() + width_of(prog)) * 4 <= kTextWidth * 3) {
    const std::string indent(prefix.size() + width_of(prog) + 1, ' ');
    std::vector<std::string> first = {prog};
    // The options follow the program name. The positionals always start on a fresh line below
    // them.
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
    // With a long program name, it stands alone on the first line. If options and positionals
    // together need more than one line, they are wrapped as two separate blocks.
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

void format_item(std::string& out, const std::string& header, const std::string& help, std::size_t indent,
                 std::size_t help_position) {
  // The help column gets at least 11 characters even when help_position is near the text width.
  // action_width is the room a header has before the help column, less a two-blank gap.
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
  // Example with help_position 24 and indent 2: action_width is 20, so a 12-character header gets
  // 10 blanks and its help starts at column 24. A wider header ends its line, and the help starts
  // on the next line at column 24.
  if (width_of(header) <= action_width) {
    out.append(action_width - width_of(header) + 2, ' ');
  } else {
    out += '\n';
    first_indent = help_position;
  }
  if (lines.empty()) {
    // Help made only of blanks wraps to no lines. The padded header line is still ended, unless
    // its newline was already written.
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
      // Command names are listed two columns deeper than the slot, so their widths count toward
      // the help column too.
      for (const auto& c : impl_->commands) max_len = std::max(max_len, width_of(c.name) + 2);
    }
  }
  // The help column is the widest header plus four, capped at 24. "-h, --help" (10 characters)
  // gives 14.
  const std::size_t help_position = std::min(max_len + 2, kMaxHelpPosition);

  std::string out = "usage: " + usage_body(*this) + "\n\n";
  if (!description_.empty()) {
    const std::vector<std::string> lines = wrap(description_, kTextWidth);
    if (!lines.empty()) out += join(lines, "\n") + "\n\n";
  }
  // Positionals come first, then options. A section with no visible items gets no heading.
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

}  // namespace mirn::args
