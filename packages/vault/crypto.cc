/*
 * Seals a project's secrets map under a passphrase and opens it again. encrypt_envelope draws a
 * fresh salt and nonce, derives an Argon2id key, and seals the compact JSON with AES-256-GCM,
 * using the sanitised project id as associated data. It returns a JSON envelope of base64 fields.
 * decrypt_envelope reads and checks every field before the costly derivation, then opens and
 * parses. SecretKey and wipe() overwrite key bytes and plaintext copies with OPENSSL_cleanse, and
 * every failure on the opening path reaches the caller as one CryptoError.
 */
#include "vault/crypto.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cmath>
#include <memory>

#include "common/base64.h"
#include "common/clock.h"
#include "common/errors.h"
#include "common/hash.h"
#include "common/text.h"

namespace mirn::vault {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Marked noreturn so callers can use it on paths where a value would otherwise have to be
// returned.
[[noreturn]] void malformed(const char* what) { throw CryptoError(std::string("malformed envelope: ") + what); }

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// OpenSSL takes lengths as int, so longer input is refused rather than truncated.
int int_size(std::size_t n) {
  if (n > INT_MAX) throw CryptoError("input too large for AES-256-GCM");
  return static_cast<int>(n);
}

// A missing member throws "malformed envelope: " followed by its name.
const Json& member(const Json& object, const char* name) {
  if (!object.is_object()) malformed("not an object");
  const auto it = object.find(name);
  if (it == object.end()) malformed(name);
  return *it;
}

std::string base64_member(const Json& envelope, const char* name) {
  const Json& value = member(envelope, name);
  // A non-string or undecodable value is reported as malformed under the member's own name.
  if (!value.is_string()) malformed(name);
  std::optional<std::string> decoded = base64::decode(value.get_ref<const std::string&>());
  if (!decoded) malformed(name);
  return std::move(*decoded);
}

// A parameter as a whole number, read as leniently as the format allows
// (65536, 65536.0, "65536"); the bounds are checked by derive_key.
std::uint32_t whole_param(const Json& params, const char* name) {
  const Json& value = member(params, name);
  std::optional<long long> n;
  if (value.is_number_unsigned()) {
    // An unsigned value above UINT32_MAX leaves n empty and is rejected below.
    if (value.get<std::uint64_t>() <= UINT32_MAX) n = static_cast<long long>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    n = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    // Truncation turns 65536.9 into 65536; NaN and infinities stay non-finite and are rejected.
    const double d = std::trunc(value.get<double>());
    if (std::isfinite(d) && d >= 0 && d <= UINT32_MAX) n = static_cast<long long>(d);
  } else if (value.is_string()) {
    n = text::parse_int(value.get_ref<const std::string&>());
  }
  // Negative integers and values above UINT32_MAX, for example 4294967296, end here as malformed.
  if (!n || *n < 0 || *n > static_cast<long long>(UINT32_MAX)) malformed(name);
  return static_cast<std::uint32_t>(*n);
}

bool within_bounds(const KdfParams& k) {
  // Argon2 needs at least 8 KiB of memory per lane, so p = 4 requires m of at least 32.
  return k.p >= 1 && k.p <= KDF_P_MAX && k.t >= 1 && k.t <= KDF_T_MAX && k.m <= KDF_M_MAX && k.m >= 8 * k.p;
}

}  // namespace

// The source is cleared so a moved-from key holds no bytes to wipe.
SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  if (this != &other) {
    // The key being replaced is cleansed first; the self check keeps self-assignment from wiping
    // the key that stays.
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void SecretKey::wipe() {
  // Unlike a plain memset, OPENSSL_cleanse is not removed by the optimiser.
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_.clear();
}

void wipe(std::string& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

SecretKey derive_key(std::string_view passphrase, std::string_view salt, const KdfParams& params) {
  if (!within_bounds(params)) throw CryptoError("key-derivation parameters out of bounds");
  // Argon2 takes these lengths as 32-bit values.
  if (passphrase.size() > UINT32_MAX || salt.size() > UINT32_MAX) throw CryptoError("key-derivation input too large");
  std::vector<unsigned char> out(KEY_LEN);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = KEY_LEN;
  // The library reads these without writing: clearing flags stay off.
  ctx.pwd = const_cast<unsigned char*>(bytes_of(passphrase));
  ctx.pwdlen = static_cast<std::uint32_t>(passphrase.size());
  ctx.salt = const_cast<unsigned char*>(bytes_of(salt));
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = params.t;
  ctx.m_cost = params.m;
  ctx.lanes = params.p;
  // One thread per lane.
  ctx.threads = params.p;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  // The output is handed to the SecretKey before the status is checked, so the key owns it on the
  // throwing path as well.
  SecretKey key(std::move(out));
  if (rc != ARGON2_OK) throw CryptoError(std::string("key derivation failed: ") + argon2_error_message(rc));
  return key;
}

std::string aes256_gcm_seal(const SecretKey& key, std::string_view nonce, std::string_view plaintext,
                            std::string_view aad) {
  if (key.size() != KEY_LEN || nonce.empty()) throw CryptoError("AES-256-GCM needs a 32-byte key and a nonce");
  // GCM ciphertext is as long as the plaintext, so the tag goes right after it: a 10-byte
  // plaintext yields 10 + TAG_LEN bytes.
  std::string out(plaintext.size() + TAG_LEN, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  // The IV length is set after the cipher is chosen and before the nonce is given along with the
  // key.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int_size(nonce.size()), nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) == 1;
  // AAD goes in with a null output buffer and must come before the plaintext.
  if (ok && !aad.empty()) ok = EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), int_size(aad.size())) == 1;
  if (ok && !plaintext.empty())
    ok = EVP_EncryptUpdate(ctx.get(), o, &len, bytes_of(plaintext), int_size(plaintext.size())) == 1;
  // Final adds no bytes in GCM; the tag is then read into the space after the ciphertext.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), o + plaintext.size(), &len) == 1 &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAG_LEN, o + plaintext.size()) == 1;
  if (!ok) {
    wipe(out);
    throw CryptoError("AES-256-GCM sealing failed");
  }
  return out;
}

// Reports every failure, a wrong key or a changed byte included, as nullopt instead of throwing.
std::optional<std::string> aes256_gcm_open(const SecretKey& key, std::string_view nonce,
                                           std::string_view ciphertext_and_tag, std::string_view aad) {
  if (key.size() != KEY_LEN || nonce.empty() || ciphertext_and_tag.size() < TAG_LEN) return std::nullopt;
  const std::string_view ciphertext = ciphertext_and_tag.substr(0, ciphertext_and_tag.size() - TAG_LEN);
  // Copied because setting the tag takes a non-const pointer.
  std::string tag(ciphertext_and_tag.substr(ciphertext.size()));
  std::string out(ciphertext.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  // Sizes are checked inline rather than through int_size, which throws, so oversized input still
  // returns nullopt.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            nonce.size() <= INT_MAX &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), bytes_of(nonce)) == 1 &&
            aad.size() <= INT_MAX && ciphertext.size() <= INT_MAX;
  if (ok && !aad.empty())
    ok = EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(aad), static_cast<int>(aad.size())) == 1;
  if (ok && !ciphertext.empty())
    ok = EVP_DecryptUpdate(ctx.get(), o, &len, bytes_of(ciphertext), static_cast<int>(ciphertext.size())) == 1;
  // The tag is set before Final, which succeeds only if it matches; otherwise out already holds
  // unverified plaintext and is wiped.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAG_LEN, tag.data()) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), o + ciphertext.size(), &len) > 0;
  if (!ok) {
    wipe(out);
    return std::nullopt;
  }
  return out;
}

Json encrypt_envelope(const Json& secrets, std::string_view passphrase, const std::string& project_id,
                      const clock::Clock& created) {
  // A fresh salt and nonce are drawn on each call, so sealing the same map twice gives different
  // envelopes.
  const std::string salt = hash::random_bytes(SALT_LEN);
  const SecretKey key = derive_key(passphrase, salt);
  const std::string nonce = hash::random_bytes(NONCE_LEN);
  // The stored identifier must be exactly the authenticated one.
  const std::string aad = text::sanitize(project_id);
  std::string plaintext = json::compact(secrets);
  const std::string sealed = aes256_gcm_seal(key, nonce, plaintext, aad);
  // The serialised secrets are cleansed once sealed.
  wipe(plaintext);

  Json envelope = Json::object();
  envelope["v"] = 1;
  envelope["kdf"] = "argon2id";
  envelope["kdf_params"] = Json{{"m", KDF_M}, {"t", KDF_T}, {"p", KDF_P}};
  envelope["salt"] = base64::encode(salt);
  envelope["alg"] = "AES-256-GCM";
  envelope["nonce"] = base64::encode(nonce);
  // Stored as plain text, not base64, and read back verbatim as the associated data.
  envelope["aad"] = aad;
  envelope["ct"] = base64::encode(sealed);
  envelope["created"] = clock::utc_iso(created.now());
  return envelope;
}

KdfParams kdf_params_of(const Json& envelope) {
  if (!envelope.is_object()) malformed("not an object");
  const auto it = envelope.find("kdf_params");
  // An envelope without kdf_params, or with a value json::truthy deems false, opens with default
  // KdfParams.
  if (it == envelope.end() || !json::truthy(*it)) return KdfParams{};
  return KdfParams{whole_param(*it, "m"), whole_param(*it, "t"), whole_param(*it, "p")};
}

SealedParts sealed_parts(const Json& envelope) {
  SealedParts parts;
  parts.nonce = base64_member(envelope, "nonce");
  parts.ciphertext = base64_member(envelope, "ct");
  const Json& aad = member(envelope, "aad");
  if (!aad.is_string()) malformed("aad");
  parts.aad = aad.get<std::string>();
  return parts;
}

Json open_sealed(const SecretKey& key, const SealedParts& parts) {
  std::optional<std::string> plaintext = aes256_gcm_open(key, parts.nonce, parts.ciphertext, parts.aad);
  // A failed open, whether from a wrong passphrase or a changed byte, becomes "authentication
  // failed".
  if (!plaintext) throw CryptoError("authentication failed");
  Json secrets;
  const bool parsed = json::try_parse(*plaintext, &secrets);
  // The plaintext string is cleansed whether or not it parsed.
  wipe(*plaintext);
  if (!parsed || !secrets.is_object()) throw CryptoError("plaintext is not a secrets map");
  return secrets;
}

Json decrypt_envelope(const Json& envelope, std::string_view passphrase) {
  try {
    // Everything is read before the costly derivation.
    const KdfParams params = kdf_params_of(envelope);
    const std::string salt = base64_member(envelope, "salt");
    const SealedParts parts = sealed_parts(envelope);
    const SecretKey key = derive_key(passphrase, salt, params);
    return open_sealed(key, parts);
  } catch (const std::exception&) {
    throw CryptoError(OPEN_FAILED);
  }
}

}  // namespace mirn::vault
