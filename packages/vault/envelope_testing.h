// Test-only: seals and opens identity envelopes with straight libargon2 and
// OpenSSL calls, sharing no code with the engine, so that tests can check the
// engine's envelopes against an independent reading of the format.
#pragma once

#include <argon2.h>
#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.h"

namespace mirn::vault::independent {

// EVP_DecodeBlock writes three bytes for every four characters, counting the zero bytes that '='
// padding stands for; the padding count is subtracted for the true length. Example: 24 characters
// ending in one '=' give 18 bytes, trimmed to 17. Undecodable text gives an empty string.
inline std::string b64_decode(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t pads = 0;
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pads;
  out.resize(static_cast<std::size_t>(n) - pads);
  return out;
}

// EVP_EncodeBlock writes padded base64 plus a closing NUL, hence the extra byte; resizing to the
// returned count drops it. Example: 16 bytes need (16 + 2) / 3 * 4 = 24 characters plus 1.
inline std::string b64_encode(const std::string& bytes) {
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Plain Argon2id with no secret and no associated data, 32 bytes out; any library error returns an
// empty string instead of throwing.
inline std::string argon2id_key(const std::string& passphrase, const std::string& salt, uint32_t m, uint32_t t,
                                uint32_t p) {
  std::string key(32, '\0');
  if (argon2id_hash_raw(t, m, p, passphrase.data(), passphrase.size(), salt.data(), salt.size(), key.data(),
                        key.size()) != ARGON2_OK)
    return {};
  return key;
}

// Serves both directions. Sealing encrypts all of the input and writes the 16-byte tag behind it.
// Opening treats the last 16 bytes as the tag, decrypts the rest, and returns nullopt when the tag
// does not verify.
inline std::optional<std::string> gcm(bool seal, const std::string& key, const std::string& nonce,
                                      const std::string& input, const std::string& aad) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* iv = reinterpret_cast<const unsigned char*>(nonce.data());
  // When opening an input shorter than a tag, body becomes zero so the subtraction cannot wrap;
  // the size test that starts ok then rejects it.
  const std::size_t body = seal ? input.size() : (input.size() < 16 ? 0 : input.size() - 16);
  // Always sized for body plus tag; opening trims to the body at the end.
  std::string out(body + 16, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  // The steps short-circuit in the order GCM needs: cipher, nonce length, key and nonce, AAD with
  // a null output, then the body. The nonce length is set before the nonce, so any length is used
  // as given.
  bool ok =
      input.size() >= (seal ? 0u : 16u) &&
      EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, seal) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
      EVP_CipherInit_ex(ctx, nullptr, nullptr, k, iv, seal) == 1 &&
      EVP_CipherUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                       static_cast<int>(aad.size())) == 1 &&
      EVP_CipherUpdate(ctx, o, &len, reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(body)) == 1;
  if (ok && !seal) {
    // The expected tag must be in place before EVP_CipherFinal_ex, where GCM verification happens.
    std::string tag = input.substr(body);
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1;
  }
  ok = ok && EVP_CipherFinal_ex(ctx, o + body, &len) == 1;
  // When sealing, the tag exists only after finalization; it is written straight behind the
  // ciphertext.
  if (ok && seal) ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, o + body) == 1;
  // Freed on success and failure alike, before the result is checked.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  out.resize(seal ? body + 16 : body);
  return out;
}

// The plaintext bytes of an envelope, read as the format describes it.
inline std::optional<std::string> open_envelope(const Json& env, const std::string& passphrase) {
  // Reads only kdf_params, salt, nonce, ct and aad, with no defaults for any of them.
  const Json& params = env.at("kdf_params");
  const std::string key =
      argon2id_key(passphrase, b64_decode(env.at("salt").get<std::string>()), params.at("m").get<uint32_t>(),
                   params.at("t").get<uint32_t>(), params.at("p").get<uint32_t>());
  return gcm(false, key, b64_decode(env.at("nonce").get<std::string>()), b64_decode(env.at("ct").get<std::string>()),
             env.at("aad").get<std::string>());
}

// An envelope around any plaintext, with cheap derivation settings by default.
inline Json seal_envelope(const std::string& plaintext, const std::string& passphrase, const std::string& aad,
                          uint32_t m = 64, uint32_t t = 1, uint32_t p = 1) {
  // A fixed salt and nonce, so sealing the same inputs twice gives the same envelope, unlike the
  // engine.
  const std::string salt(16, '\x5a'), nonce(12, '\x3c');
  const std::string key = argon2id_key(passphrase, salt, m, t, p);
  // Members are set in the order the engine writes them, v first and created last.
  Json env = Json::object();
  env["v"] = 1;
  env["kdf"] = "argon2id";
  env["kdf_params"] = Json{{"m", m}, {"t", t}, {"p", p}};
  env["salt"] = b64_encode(salt);
  env["alg"] = "AES-256-GCM";
  env["nonce"] = b64_encode(nonce);
  env["aad"] = aad;
  env["ct"] = b64_encode(*gcm(true, key, nonce, plaintext, aad));
  // A fixed time stamp; neither reader consults created.
  env["created"] = "2026-01-01T00:00:00+00:00";
  return env;
}

}  // namespace mirn::vault::independent
