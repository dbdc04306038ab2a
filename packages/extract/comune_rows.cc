/*
 * Reads the cache's exact row form with a hand-written scanner and gives up, returning nullopt, at
 * the first thing it does not expect, so that the generic JSON reader can judge that text with its
 * own messages. RowScanner keeps one cursor over the text, and its readers skip whitespace before
 * each token. row fills one record through that shared cursor. read_plain_comune_rows walks the
 * array and requires that nothing but whitespace follows the closing bracket.
 */
#include "extract/comune_rows.h"

#include "common/text.h"

namespace mirn::extract {
namespace {

// Every reader returns false instead of throwing, and callers stop at the first false; eat only
// probes, moving past whitespace alone when its character is absent.
class RowScanner {
 public:
  explicit RowScanner(std::string_view text) : s_(text) {}

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  bool eat(char c) {
    skip_ws();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool at_end() {
    skip_ws();
    return i_ == s_.size();
  }

  // A JSON string; false for anything the generic reader should judge.
  bool string(std::string& out) {
    if (!eat('"')) return false;
    out.clear();
    for (;;) {
      const std::size_t start = i_;
      while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' && static_cast<unsigned char>(s_[i_]) >= 0x20) ++i_;
      out.append(s_, start, i_ - start);
      if (i_ == s_.size() || static_cast<unsigned char>(s_[i_]) < 0x20) return false;
      // The byte here is either the closing quote or a backslash, and both are consumed before the
      // escape is read.
      if (s_[i_++] == '"') return true;
      if (!escape(out)) return false;
    }
  }

  bool boolean(bool& out) {
    skip_ws();
    // substr clamps at the end of the text, so a cut-off "tru" compares unequal instead of reading
    // past the end.
    if (s_.substr(i_, 4) == "true") {
      i_ += 4;
      out = true;
      return true;
    }
    if (s_.substr(i_, 5) == "false") {
      i_ += 5;
      out = false;
      return true;
    }
    return false;
  }

 private:
  bool hex4(unsigned& out) {
    // Four digits must remain; the loop then consumes exactly four of them.
    if (i_ + 4 > s_.size()) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      out <<= 4;
      if (c >= '0' && c <= '9') {
        out |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        out |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        out |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  bool escape(std::string& out) {
    if (i_ == s_.size()) return false;
    switch (s_[i_++]) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    unsigned unit = 0;
    if (!hex4(unit)) return false;
    // Surrogates only as a well-formed pair.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      unsigned low = 0;
      if (unit > 0xDBFF || s_.substr(i_, 2) != "\\u") return false;
      i_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(out, static_cast<char32_t>(unit));
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// One {"cc", "prov", "nome", "active"} object, members in any order, each once.
bool row(RowScanner& in, std::string& key, ComuneRecord& out) {
  if (!in.eat('{')) return false;
  // cc, prov, nome and active set bits 1, 2, 4 and 8. An unknown key leaves bit 0 with ok false,
  // and a repeated key finds its bit already set, so an object closes successfully only at 15,
  // with all four members present once each.
  unsigned seen = 0;
  for (;;) {
    if (!in.string(key) || !in.eat(':')) return false;
    unsigned bit = 0;
    bool ok = false;
    if (key == "cc") {
      bit = 1, ok = in.string(out.cc);
    } else if (key == "prov") {
      bit = 2, ok = in.string(out.prov);
    } else if (key == "nome") {
      bit = 4, ok = in.string(out.nome);
    } else if (key == "active") {
      bit = 8, ok = in.boolean(out.active);
    }
    if (!ok || (seen & bit) != 0) return false;
    seen |= bit;
    if (in.eat('}')) return seen == 15;
    if (!in.eat(',')) return false;
  }
}

}  // namespace

std::optional<std::vector<ComuneRecord>> read_plain_comune_rows(std::string_view text) {
  RowScanner in(text);
  std::vector<ComuneRecord> rows;
  if (!in.eat('[')) return std::nullopt;
  // An empty array counts only when nothing but whitespace follows it.
  if (in.eat(']')) return in.at_end() ? std::optional(std::move(rows)) : std::nullopt;
  // A row of the cache takes some 70 bytes.
  rows.reserve(text.size() / 64 + 1);
  std::string key;
  for (;;) {
    ComuneRecord record;
    // One key buffer is reused for every member name of every row.
    if (!row(in, key, record)) return std::nullopt;
    rows.push_back(std::move(record));
    if (in.eat(']')) break;
    // After a comma the next row must open with '{', so a trailing comma before ']' fails there
    // and the text is left to the generic reader.
    if (!in.eat(',')) return std::nullopt;
  }
  if (!in.at_end()) return std::nullopt;
  return rows;
}

}  // namespace mirn::extract
