// The Fernet envelope of a ".fernet" bundle: pretty JSON whose last member is
// the token, so that it can be written and read as a stream:
//   {"v": 1, "format": "mirn-concierge-fernet", "kdf": "argon2id",
//    "kdf_params": {"m": 65536, "t": 3, "p": 4}, "salt": ..., "token": ...}
// The key comes from the passphrase and the salt by Argon2id; kdf, kdf_params
// and v are written for other readers, never read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "concierge/fernet.h"
#include "concierge/source.h"

namespace mirn::concierge {

inline constexpr const char* kEnvelopeFormat = "mirn-concierge-fernet";
inline constexpr std::size_t kSaltSize = 16;

// Fixed salt, time and IV: for known-answer tests only.
struct SealOverrides {
  std::optional<std::string> salt;
  std::optional<std::uint64_t> seconds;
  std::optional<std::string> iv;
};

// Writes an envelope piece by piece to a sink; the derived key is wiped once
// the sealer is made.
class EnvelopeSealer {
 public:
  using Sink = std::function<void(std::string_view text)>;
  EnvelopeSealer(std::string_view passphrase, Sink sink, const SealOverrides& overrides = {});
  void update(std::string_view plain) { sealer_->update(plain); }
  void finish();

 private:
  Sink sink_;
  std::unique_ptr<fernet::Sealer> sealer_;
};

// What the first bytes of a bundle make of it.
struct EnvelopeScan {
  enum class Kind {
    kNotEnvelope,  // not JSON, or JSON without our format: on to age
    kFault,        // our envelope, but unusable: message in fault
    kEnvelope,
  };
  Kind kind = Kind::kNotEnvelope;
  std::string fault;
  std::optional<std::string> other_format;  // the format member, when it names another
  std::string salt;                         // decoded
  std::uint64_t token_offset = 0;           // the token's text within the source
  std::uint64_t token_size = 0;
};

// Reads the envelope's members without holding the token.
EnvelopeScan scan_envelope(const ByteSource& source);

// Derives the key, checks the MAC in one pass and hands a decrypting reader
// to consume; the reader's finish() gives the verdict of the second pass.
// BundleCryptoError kWrongPassphrase (or the base64 fault) when the first
// pass fails; nothing is decrypted then.
void open_envelope(const ByteSource& source, const EnvelopeScan& scan, std::string_view passphrase,
                   const std::function<void(fernet::Reader&)>& consume);

// Whole envelopes in memory.
std::string encrypt_bytes_fernet(std::string_view data, std::string_view passphrase,
                                 const SealOverrides& overrides = {});
// BundleCryptoError "not a Fernet concierge envelope", "unknown envelope
// format: '...'", the envelope faults or kWrongPassphrase.
std::string decrypt_bytes_fernet(std::string_view envelope, std::string_view passphrase);

}  // namespace mirn::concierge
