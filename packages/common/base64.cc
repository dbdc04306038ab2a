/*
 * Encodes bytes to base64 text and decodes it back, in the standard or the URL-safe alphabet,
 * whole or in pieces. Both encoders share encode_groups for whole three-byte groups and
 * encode_tail for the padded last group, and the stream encoder holds up to two bytes between
 * calls. decode reads leniently, one character at a time, through the standard table.
 * decode_strict and decode_url run a StreamDecoder instead. It converts blocks of four through a
 * lookup table and falls back to a per-character state machine for padding, cut groups and faults.
 * decoded_size predicts the output length from a padded text's length and last two characters.
 */
#include "common/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace mirn::base64 {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Marks bytes outside the alphabet in the lookup tables; alphabet indices run 0 to 63, so this is
// the only table value with bits 0xC0 set.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

using Values = std::array<std::uint8_t, 256>;

// Builds a 256-entry reverse table: each alphabet character maps to its index, and every other
// byte, "=" included, maps to kNotInAlphabet. Both tables are made at compile time.
constexpr Values make_values(std::string_view alphabet) {
  Values values{};
  values.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}

constexpr Values kStandardValues = make_values(kStandard);
constexpr Values kUrlSafeValues = make_values(kUrlSafe);

std::string_view alphabet_of(Alphabet a) { return a == Alphabet::kUrlSafe ? kUrlSafe : kStandard; }
const std::uint8_t* values_of(Alphabet a) {
  return a == Alphabet::kUrlSafe ? kUrlSafeValues.data() : kStandardValues.data();
}

// Appends groups*4 characters for groups*3 bytes at p, resizing out once and writing through a
// pointer; callers pass only whole groups.
void encode_groups(std::string_view alphabet, const unsigned char* p, std::size_t groups, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + groups * 4);
  char* o = out.data() + start;
  for (std::size_t g = 0; g < groups; ++g, p += 3, o += 4) {
    // Three bytes form a 24-bit value cut into four 6-bit indices, high bits first: "foo" is
    // 0x666F6F, giving indices 25, 38, 61, 47, that is Z, m, 9, v.
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    o[0] = alphabet[v >> 18];
    o[1] = alphabet[(v >> 12) & 0x3F];
    o[2] = alphabet[(v >> 6) & 0x3F];
    o[3] = alphabet[v & 0x3F];
  }
}

// Zero-fills the missing bytes and pads to four characters: one byte gives two characters and
// "==", two give three and "=", and zero bytes write nothing.
void encode_tail(std::string_view alphabet, const unsigned char* p, std::size_t rest, std::string& out) {
  if (rest == 0) return;
  std::uint32_t v = std::uint32_t{p[0]} << 16;
  if (rest == 2) v |= std::uint32_t{p[1]} << 8;
  out += alphabet[v >> 18];
  out += alphabet[(v >> 12) & 0x3F];
  out += rest == 2 ? alphabet[(v >> 6) & 0x3F] : '=';
  out += '=';
}

std::string encode_with(Alphabet a, std::string_view bytes) {
  std::string out;
  // (n + 2) / 3 * 4 is the padded length: 4 bytes need 6 / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t groups = bytes.size() / 3;
  encode_groups(alphabet_of(a), p, groups, out);
  encode_tail(alphabet_of(a), p + groups * 3, bytes.size() - groups * 3, out);
  return out;
}

}  // namespace

std::string encode(std::string_view bytes) { return encode_with(Alphabet::kStandard, bytes); }
std::string encode_url(std::string_view bytes) { return encode_with(Alphabet::kUrlSafe, bytes); }

std::optional<std::string> decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  int quad_pos = 0;  // data characters seen in the current group of four
  int pads = 0;      // "=" seen since the last data character
  // Bits of the last data character not yet placed in an output byte.
  std::uint32_t left = 0;
  for (const char ch : text) {
    if (ch == '=') {
      // Padding counts only once a group holds two or three data characters.
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) return out;
      continue;
    }
    const std::uint8_t value = kStandardValues[static_cast<unsigned char>(ch)];
    // Every character outside the standard table is skipped, the URL-safe "-" and "_" included.
    if (value == kNotInAlphabet) continue;
    pads = 0;
    // After a group's second, third and fourth data character one byte is appended, from the held
    // bits and the new value's high bits; the low bits stay in left.
    switch (quad_pos) {
      case 0:
        left = value;
        quad_pos = 1;
        break;
      case 1:
        out += static_cast<char>((left << 2) | (value >> 4));
        left = value & 0x0F;
        quad_pos = 2;
        break;
      case 2:
        out += static_cast<char>((left << 4) | (value >> 2));
        left = value & 0x03;
        quad_pos = 3;
        break;
      default:
        out += static_cast<char>((left << 6) | value);
        quad_pos = 0;
    }
  }
  // A group cut after one, two or three data characters without enough padding fails, though its
  // bytes were already appended.
  if (quad_pos != 0) return std::nullopt;
  return out;
}

namespace {

// Why a text is not strict base64: the first fault in the order the
// messages are documented in.
std::string strict_fault(std::string_view text) {
  // Characters are checked first, so a bad character wins over a bad length; "=" is never reported
  // here, its placement being the padding check's matter.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=' && kStandardValues[static_cast<unsigned char>(text[i])] == kNotInAlphabet)
      return "invalid character at offset " + std::to_string(i);
  }
  if (text.size() % 4 != 0) return "invalid length " + std::to_string(text.size());
  // Reached when characters and length are fine, so the fault is a misplaced or excess "=" or
  // nonzero left-over bits.
  return "invalid padding";
}

// The bits below the last whole byte of a padded text are zero.
bool padding_bits_clear(std::string_view text) {
  // Only called after the stream decoder accepted the text, so a text ending in "=" has at least
  // two data characters before its padding.
  if (!text.ends_with('=')) return true;
  const bool two = text.ends_with("==");
  // The last data character keeps 4 spare bits before "==" and 2 before "=": "Zh==" fails since h
  // is 33 with low bits 0001, while "Zg==" (g is 32) passes.
  const std::uint8_t last = kStandardValues[static_cast<unsigned char>(text[text.size() - (two ? 3 : 2)])];
  return (two ? last & 0x0F : last & 0x03) == 0;
}

}  // namespace

std::optional<std::string> decode_strict(std::string_view text, std::string* error) {
  // The streaming decoder takes exactly the alphabet with "=" padding its
  // last group; only the left-over bits remain to be checked. The faults
  // are looked for again only when there is one.
  StreamDecoder decoder;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  // finish runs only if update succeeded, and the bit check only if both did; an empty text passes
  // all three and yields an empty string with *error untouched.
  if (decoder.update(text, out) && decoder.finish(out) && padding_bits_clear(text)) return out;
  // A null error pointer leaves the reason unreported.
  if (error) *error = strict_fault(text);
  return std::nullopt;
}

std::optional<std::string> decode_url(std::string_view text) {
  StreamDecoder decoder(Alphabet::kUrlSafe);
  std::string out;
  out.reserve(text.size() / 4 * 3);
  if (!decoder.update(text, out) || !decoder.finish(out)) return std::nullopt;
  return out;
}

StreamEncoder::StreamEncoder(Alphabet alphabet) : alphabet_(alphabet_of(alphabet)) {}

void StreamEncoder::update(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  // Bytes held from earlier calls are topped up to a whole group first; if this piece is too short
  // they stay held and nothing is written.
  if (held_size_ > 0) {
    while (held_size_ < 3 && n > 0) {
      held_[held_size_++] = *p++;
      --n;
    }
    if (held_size_ < 3) return;
    encode_groups(alphabet_, held_, 1, out);
    held_size_ = 0;
  }
  const std::size_t groups = n / 3;
  encode_groups(alphabet_, p, groups, out);
  // At most two bytes remain, copied because bytes need not outlive the call.
  held_size_ = n - groups * 3;
  for (std::size_t i = 0; i < held_size_; ++i) held_[i] = p[groups * 3 + i];
}

void StreamEncoder::finish(std::string& out) {
  // Resetting held_size_ lets the same encoder start a new stream.
  encode_tail(alphabet_, held_, held_size_, out);
  held_size_ = 0;
}

StreamDecoder::StreamDecoder(Alphabet alphabet) : values_(values_of(alphabet)) {}

// The slow path, one character at a time. group_size_ counts padding too, so a padded group stays
// at 4 until finish, while four data characters are emitted and reset at once.
bool StreamDecoder::step(char ch, std::string& out) {
  if (pads_ > 0 || group_size_ == 4) {
    // Only further padding may follow padding, and nothing may follow a padded group.
    if (ch != '=' || group_size_ == 4) return false;
    ++pads_;
    ++group_size_;
    return true;
  }
  if (ch == '=') {
    if (group_size_ < 2) return false;
    pads_ = 1;
    ++group_size_;
    return true;
  }
  const std::uint8_t value = values_[static_cast<unsigned char>(ch)];
  if (value == kNotInAlphabet) return false;
  group_ = group_ << 6 | value;
  if (++group_size_ == 4) {
    out += static_cast<char>(group_ >> 16);
    out += static_cast<char>(group_ >> 8);
    out += static_cast<char>(group_);
    group_ = 0;
    group_size_ = 0;
  }
  return true;
}

bool StreamDecoder::update(std::string_view text, std::string& out) {
  if (failed_) return false;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // A group left partial or padded by the previous piece is finished character by character, so
  // the fast loop starts on a group boundary; return !(failed_ = true) records the fault and
  // returns false in one expression.
  while (i < n && (group_size_ != 0 || pads_ != 0))
    if (!step(text[i++], out)) return !(failed_ = true);
  // Whole groups of data characters, four at a time.
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t start = out.size();
  // out is grown for every remaining whole block, then shrunk back to what the loop actually
  // wrote.
  out.resize(start + (n - i) / 4 * 3);
  char* o = out.data() + start;
  for (; i + 4 <= n; i += 4, o += 3) {
    const std::uint32_t a = values_[t[i]], b = values_[t[i + 1]], c = values_[t[i + 2]], d = values_[t[i + 3]];
    if ((a | b | c | d) & 0xC0) break;  // padding or a character outside the alphabet
    const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8);
    o[2] = static_cast<char>(v);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  // What is left, a block holding "=" or a bad character plus any partial final group, goes
  // through step, which reports the fault or keeps the state for the next piece.
  for (; i < n; ++i)
    if (!step(text[i], out)) return !(failed_ = true);
  return true;
}

bool StreamDecoder::finish(std::string& out) {
  if (failed_) return false;
  // Without padding the text must have ended on a group boundary; a cut group fails, and the
  // failure sticks.
  if (pads_ == 0) return group_size_ == 0 || (failed_ = true, false);
  if (group_size_ != 4) return failed_ = true, false;
  // Two data characters and "==" give one byte; three and "=" give two.
  const int data = 4 - pads_;
  // Shifting by six per pad restores the missing zero sextets: "Yg==" holds 24<<6|32 = 1568, and
  // 1568<<12 >> 16 is 98, the byte 'b'.
  const std::uint32_t v = group_ << (6 * pads_);
  out += static_cast<char>(v >> 16);
  if (data == 3) out += static_cast<char>(v >> 8);
  group_size_ = 0;
  pads_ = 0;
  failed_ = true;  // nothing may follow the padded group
  return true;
}

std::optional<std::uint64_t> decoded_size(std::uint64_t text_size, std::string_view last_two) {
  // A length that is not a multiple of four, or fewer than two last characters, gives nullopt,
  // except length zero, which decodes to 0 bytes.
  if (text_size % 4 != 0 || last_two.size() < 2) return text_size == 0 ? std::optional<std::uint64_t>(0) : std::nullopt;
  std::uint64_t size = text_size / 4 * 3;
  // Each trailing "=" removes one of the group's three bytes: 8 characters ending "g=" give 6 - 1
  // = 5.
  if (last_two[1] == '=') --size;
  if (last_two[0] == '=') --size;
  return size;
}

}  // namespace mirn::base64
