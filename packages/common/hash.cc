/*
 * Wraps OpenSSL for SHA-256, secure random bytes and a comparison whose time does not depend on
 * content. A Sha256 owns one EVP context through State, freed with it; update feeds bytes and
 * digest finishes, so each object yields one result. The free functions build on it: one-shot
 * hashes, a file hash streamed through Env, and lower-case hex encoding.
 */
#include "common/hash.h"

#include <algorithm>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "common/errors.h"
#include "common/fs.h"

namespace mirn::hash {

struct Sha256::State {
  // EVP_MD_CTX_new may give null; the constructor checks for that before any use.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr) != 1)
    throw CryptoError("SHA-256 unavailable");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(state_->ctx, data, size); }
void Sha256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

std::string Sha256::digest() {
  // EVP_MAX_MD_SIZE bounds any digest; for SHA-256 len comes back as 32.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(state_->ctx, md, &len);
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string Sha256::hex_digest() { return to_hex(digest()); }

std::string sha256_raw(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.digest();
}

std::string sha256_hex(std::string_view bytes) { return to_hex(sha256_raw(bytes)); }

std::string sha256_file_hex(fs::Env& env, const std::filesystem::path& path) {
  Sha256 h;
  // 1 << 16 is 65536 bytes per piece, so memory stays bounded whatever the file's size.
  env.stream_file(path, 1 << 16, [&](std::string_view piece) { h.update(piece); });
  return h.hex_digest();
}

std::string to_hex(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // Each byte gives two digits, high nibble first: the byte 0xA7 gives "a7".
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  // For n of 0 the call is skipped and an empty string is returned.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw CryptoError("secure random bytes unavailable");
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Only the length check can end early; equal lengths go to CRYPTO_memcmp, whose time does not
  // depend on where the bytes differ.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Upper-case digits are refused, matching the lower case that to_hex writes.
bool is_sha256_hex(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace mirn::hash
