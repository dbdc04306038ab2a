// The identity envelope: a project's secrets map sealed with AES-256-GCM
// under a key that Argon2id derives from the passphrase, with the project
// identifier as authenticated data. The key is never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/json.h"

namespace mirn::vault {

inline constexpr std::uint32_t KDF_M = 65536;  // KiB
inline constexpr std::uint32_t KDF_T = 3;
inline constexpr std::uint32_t KDF_P = 4;
inline constexpr std::size_t KEY_LEN = 32;
inline constexpr std::size_t NONCE_LEN = 12;
inline constexpr std::size_t SALT_LEN = 16;
inline constexpr std::size_t TAG_LEN = 16;

// Bounds on what an envelope may ask of the key derivation, so that a
// damaged or planted file cannot demand gigabytes of memory or hours of work.
inline constexpr std::uint32_t KDF_M_MAX = 1u << 20;  // KiB
inline constexpr std::uint32_t KDF_T_MAX = 16;
inline constexpr std::uint32_t KDF_P_MAX = 16;

inline constexpr const char* OPEN_FAILED = "wrong passphrase or corrupted envelope";

struct KdfParams {
  std::uint32_t m = KDF_M;
  std::uint32_t t = KDF_T;
  std::uint32_t p = KDF_P;
};

// Key bytes that are wiped when they are dropped.
class SecretKey {
 public:
  SecretKey() = default;
  explicit SecretKey(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  ~SecretKey() { wipe(); }
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;

  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  void wipe();

 private:
  std::vector<unsigned char> bytes_;
};

// Overwrites the bytes of a text that held a secret.
void wipe(std::string& bytes);

// Argon2id version 0x13 over the passphrase bytes, no secret value and no
// associated data, KEY_LEN bytes. Parameters outside the bounds above, or
// refused by the library, raise CryptoError.
SecretKey derive_key(std::string_view passphrase, std::string_view salt, const KdfParams& params = {});

// AES-256-GCM: the ciphertext with the TAG_LEN-byte tag behind it.
std::string aes256_gcm_seal(const SecretKey& key, std::string_view nonce, std::string_view plaintext,
                            std::string_view aad);
// nullopt when the tag does not verify (or the input cannot be ciphertext).
std::optional<std::string> aes256_gcm_open(const SecretKey& key, std::string_view nonce,
                                           std::string_view ciphertext_and_tag, std::string_view aad);

// Seals the map's compact JSON under a fresh salt and nonce; created is the
// envelope's time stamp.
Json encrypt_envelope(const Json& secrets, std::string_view passphrase, const std::string& project_id,
                      const clock::Clock& created);
// The secrets map; every failure is CryptoError OPEN_FAILED, so that a wrong
// passphrase cannot be told from a damaged file.
Json decrypt_envelope(const Json& envelope, std::string_view passphrase);

// Parts of an envelope that opening needs, decoded; used by the session too.
struct SealedParts {
  std::string nonce;
  std::string ciphertext;  // with the tag
  std::string aad;
};
// Throws CryptoError (any message) when a member is missing or malformed.
SealedParts sealed_parts(const Json& envelope);
// The envelope's parameters, the defaults when they are missing or empty.
KdfParams kdf_params_of(const Json& envelope);
// Opens the parts with the key and parses the plaintext as a JSON object;
// throws CryptoError (any message) on failure.
Json open_sealed(const SecretKey& key, const SealedParts& parts);

}  // namespace mirn::vault
