// The Fernet token format on OpenSSL, streamed so that a bundle of any size
// is never held whole: 0x80, eight bytes of big-endian seconds, a 16-byte IV,
// AES-128-CBC with PKCS#7 padding and an HMAC-SHA256 of everything before it,
// all in URL-safe base64. Of the 32 key bytes the first 16 sign and the last
// 16 encrypt. Opening applies no age limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "concierge/source.h"

namespace mirn::concierge::fernet {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kIvSize = 16;
inline constexpr std::size_t kMacSize = 32;
inline constexpr std::size_t kHeaderSize = 1 + 8 + kIvSize;
inline constexpr unsigned char kVersion = 0x80;

using Key = std::array<unsigned char, kKeySize>;

// Appends the token text piece by piece to a sink.
class Sealer {
 public:
  using Sink = std::function<void(std::string_view text)>;
  Sealer(const Key& key, std::uint64_t seconds, std::string_view iv, Sink sink);
  ~Sealer();
  Sealer(const Sealer&) = delete;
  Sealer& operator=(const Sealer&) = delete;

  void update(std::string_view plain);
  // The last cipher block, the MAC and the base64 padding.
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

enum class Status {
  kOk,
  kBadBase64,  // the token text is not padded URL-safe base64
  kCorrupt,    // too short, wrong version, bad length, MAC or padding
};

// Checks what can be checked without the key: base64 length and padding,
// the size of the decoded token and its first byte.
Status precheck(const ByteSource& source, std::uint64_t offset, std::uint64_t size);

// Reads a token's text from a range of a source. Without decryption it only
// recomputes the MAC; with it, it also hands out the plaintext. Nothing it
// hands out is authentic until finish() says kOk.
class Reader {
 public:
  Reader(const Key& key, const ByteSource& source, std::uint64_t offset, std::uint64_t size, bool decrypt);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next piece of plaintext (empty pieces are possible); false at the
  // end or after a fault.
  bool next(std::string_view* piece);
  // Reads what is left and returns the verdict: MAC (constant time) and padding.
  Status finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whole tokens in memory, for small data and the known-answer tests.
std::string seal(const Key& key, std::uint64_t seconds, std::string_view iv, std::string_view plain);
// The plaintext; nullopt for any fault. The MAC is checked before decryption.
std::optional<std::string> open(const Key& key, std::string_view token);

}  // namespace mirn::concierge::fernet
