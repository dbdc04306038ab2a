/*
 * Carries tokens unchanged through pattern passes by swapping them for private-use characters from
 * U+E000..U+E0FF, which hold no letters or digits. escape must run over all other input first,
 * moving the input's own block characters out of the block. protect numbers tokens in order.
 * restore runs once at the end to undo both.
 */
#include "strip/shield.h"

#include "common/text.h"

namespace mirn::strip {
namespace {

constexpr char32_t kBlockFirst = 0xE000;  // reserved block U+E000..U+E0FF
constexpr char32_t kBlockLast = 0xE0FF;
constexpr char32_t kOpen = 0xE000;
constexpr char32_t kClose = 0xE001;
constexpr char32_t kEscape = 0xE002;
constexpr char32_t kHexFirst = 0xE010;      // sixteen digits of a stand-in's number
constexpr char32_t kEscapedFirst = 0xE100;  // follows kEscape: U+E100 + offset in the block

bool in_block(char32_t c) { return c >= kBlockFirst && c <= kBlockLast; }
bool is_hex(char32_t c) { return c >= kHexFirst && c < kHexFirst + 16; }
bool is_escaped(char32_t c) { return c >= kEscapedFirst && c <= kEscapedFirst + (kBlockLast - kBlockFirst); }

}  // namespace

std::string TokenShield::escape(std::string_view text) const {
  std::u32string out;
  for (const char32_t c : text::decode(text)) {
    if (in_block(c)) {
      out += kEscape;
      out += kEscapedFirst + (c - kBlockFirst);
    } else {
      out += c;
    }
  }
  return text::encode(out);
}

std::string TokenShield::protect(std::string token) {
  std::u32string stand_in(1, kOpen);
  std::u32string digits;
  // The index is written in base sixteen, most significant digit first: index 17 gives U+E011
  // U+E011, and index 0 gives the single U+E010.
  for (std::size_t n = tokens_.size();; n /= 16) {
    digits.insert(digits.begin(), kHexFirst + static_cast<char32_t>(n % 16));
    if (n < 16) break;
  }
  stand_in += digits;
  stand_in += kClose;
  tokens_.push_back(std::move(token));
  return text::encode(stand_in);
}

std::string TokenShield::restore(std::string_view text) const {
  const std::u32string in = text::decode(text);
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char32_t c = in[i];
    if (!in_block(c)) {
      text::append_utf8(out, c);
    } else if (c == kEscape && i + 1 < in.size() && is_escaped(in[i + 1])) {
      text::append_utf8(out, kBlockFirst + (in[++i] - kEscapedFirst));
    } else if (c == kOpen) {
      std::size_t n = 0, j = i + 1;
      // Accumulation stops once n reaches the token count, so an overlong run of digits cannot
      // overflow and instead fails the close check.
      for (; j < in.size() && is_hex(in[j]) && n < tokens_.size(); ++j) n = n * 16 + (in[j] - kHexFirst);
      // On failure, only the opening character is skipped here and scanning resumes right after
      // it.
      if (j > i + 1 && j < in.size() && in[j] == kClose && n < tokens_.size()) {
        out += tokens_[n];
        i = j;
      }
    }
    // Any other character of the block can only be part of a broken stand-in: dropped.
  }
  return out;
}

}  // namespace mirn::strip
