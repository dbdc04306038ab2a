/*
 * Turns texts and JSON values into Python-repr-style literals and makes outside text safe to print
 * on a terminal. A text is decoded to code points, a quote is chosen, and each character goes
 * through append_char, which handles the backslash and the quote itself and leaves non-printables
 * to append_literal_escape. outside_text uses only that last step. JSON values recurse through
 * append_literal, and containers share the ", " joining in append_sequence.
 */
#include "common/literal.h"

#include <algorithm>

#include "common/json.h"
#include "common/text.h"

namespace mirn {
namespace {

char quote_for(std::u32string_view chars) {
  const auto holds = [&](char32_t c) { return std::find(chars.begin(), chars.end(), c) != chars.end(); };
  // A single quote is used unless the text holds ' and no ". When it holds both, the single quote
  // is kept and escaped later.
  return holds('\'') && !holds('"') ? '"' : '\'';
}

void append_hex_escape(std::string& out, char kind, char32_t c, int digits) {
  out += '\\';
  out += kind;
  // Digits are written from the most significant nibble down, so 2 digits use shifts 4 and 0.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += "0123456789abcdef"[(c >> shift) & 0xF];
}

// The escape of a character that a literal never shows as it is; false
// for one that it shows as it is.
bool append_literal_escape(std::string& out, char32_t c) {
  switch (c) {
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      break;
  }
  if (text::is_printable(c)) return false;
  if (c < 0x100) {
    append_hex_escape(out, 'x', c, 2);
  } else if (c < 0x10000) {
    append_hex_escape(out, 'u', c, 4);
  } else {
    append_hex_escape(out, 'U', c, 8);
  }
  return true;
}

void append_char(std::string& out, char32_t c, char quote) {
  // The backslash is tested first, because the printable check would otherwise pass it through
  // bare.
  if (c == '\\') {
    out += "\\\\";
  } else if (c == static_cast<char32_t>(quote)) {
    out += '\\';
    out += quote;
  } else if (!append_literal_escape(out, c)) {
    text::append_utf8(out, c);
  }
}

void append_text_literal(std::string& out, std::string_view utf8) {
  const std::u32string chars = text::decode(utf8);
  const char quote = quote_for(chars);
  out += quote;
  for (const char32_t c : chars) append_char(out, c, quote);
  out += quote;
}

template <class Items, class AppendItem>
void append_sequence(std::string& out, char open, char close, const Items& items, AppendItem append_item) {
  out += open;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    append_item(item);
  }
  out += close;
}

void append_literal(std::string& out, const Json& value) {
  // A big integer is written as its digits, checked before the type switch.
  if (const auto digits = json::big_integer_digits(value)) {
    out += *digits;
    return;
  }
  switch (value.type()) {
    case Json::value_t::null:
      out += "None";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "True" : "False";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      // Uses the JSON float layout, so 100.0 stays 100.0 and 1e16 becomes 1e+16.
      out += json::format_float(value.get<double>());
      return;
    case Json::value_t::string:
      append_text_literal(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array:
      append_sequence(out, '[', ']', value, [&](const Json& item) { append_literal(out, item); });
      return;
    case Json::value_t::object:
      append_sequence(out, '{', '}', value.items(), [&](const auto& member) {
        // Keys are always quoted as text literals, in stored order.
        append_text_literal(out, member.key());
        out += ": ";
        append_literal(out, member.value());
      });
      return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      out += value.dump();
      return;
  }
}

}  // namespace

std::string shortened(std::string_view utf8, std::size_t max_chars) {
  // A head shorter than the input in bytes means something was cut. It follows that max_chars 0 on
  // a non-empty text yields just "…".
  std::string head = text::prefix(utf8, max_chars);  // reads no further than it keeps
  if (head.size() < utf8.size()) head += "\u2026";
  return head;
}

std::string outside_text(std::string_view utf8, bool keep_lines, std::size_t max_chars) {
  const std::string head = shortened(utf8, max_chars);
  std::string out;
  out.reserve(head.size());
  // The text is cut before it is escaped, so the limit counts source characters. Backslashes and
  // quotes pass through because append_char is skipped.
  for (const char32_t c : text::decode(head)) {
    if (keep_lines && (c == '\n' || c == '\t')) {
      out += static_cast<char>(c);
    } else if (!append_literal_escape(out, c)) {
      text::append_utf8(out, c);
    }
  }
  return out;
}

std::string literal(std::string_view utf8) {
  std::string out;
  append_text_literal(out, utf8);
  return out;
}

std::string literal(const Json& value) {
  std::string out;
  append_literal(out, value);
  return out;
}

std::string text_form(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return literal(value);
}

}  // namespace mirn
