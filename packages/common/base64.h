// Base64 with "=" padding: the standard alphabet, and the URL-safe one
// ("-" and "_" for "+" and "/") that token formats use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirn::base64 {

enum class Alphabet { kStandard, kUrlSafe };

std::string encode(std::string_view bytes);

// Lenient reading: characters outside the alphabet (line breaks, blanks,
// stray marks) are skipped and nothing after complete padding is read, but
// the data must still end on a whole group or be padded correctly.
// nullopt when it is not.
std::optional<std::string> decode(std::string_view text);

// Strict reading (RFC 4648): only the alphabet, a length that is a multiple
// of four, "=" only as the last one or two characters, and zero bits left
// over. nullopt with *error set to "invalid character at offset N", "invalid
// length N" or "invalid padding" when it is not.
std::optional<std::string> decode_strict(std::string_view text, std::string* error);

std::string encode_url(std::string_view bytes);
// Strict reading of the URL-safe alphabet: every character must belong to
// it, and "=" may only pad the last group.
std::optional<std::string> decode_url(std::string_view text);

// Encodes a stream piece by piece without holding it whole.
class StreamEncoder {
 public:
  explicit StreamEncoder(Alphabet alphabet = Alphabet::kStandard);
  // Appends the text of every whole group of three bytes seen so far to out.
  void update(std::string_view bytes, std::string& out);
  // Appends the last, padded group.
  void finish(std::string& out);

 private:
  std::string_view alphabet_;
  unsigned char held_[3] = {0, 0, 0};
  std::size_t held_size_ = 0;
};

// Strict streaming decoder: the alphabet's characters only, "=" only as the
// padding of the last group. A fault sticks: every later call fails too.
class StreamDecoder {
 public:
  explicit StreamDecoder(Alphabet alphabet = Alphabet::kStandard);
  // Appends the decoded bytes of the whole groups seen so far; false on a fault.
  bool update(std::string_view text, std::string& out);
  // False unless the text ended on a whole, correctly padded group.
  bool finish(std::string& out);

 private:
  bool step(char ch, std::string& out);

  const std::uint8_t* values_;
  std::uint32_t group_ = 0;
  int group_size_ = 0;  // characters of the current group, padding included
  int pads_ = 0;
  bool failed_ = false;
};

// Bytes that a padded text of this many characters decodes to, given its
// last two characters; nullopt when the length cannot be padded base64.
std::optional<std::uint64_t> decoded_size(std::uint64_t text_size, std::string_view last_two);

}  // namespace mirn::base64
