// SHA-256 and secure random bytes (OpenSSL).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace mirn::fs {
class Env;
}

namespace mirn::hash {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  // 64 lower-case hex digits; the object is spent afterwards.
  std::string hex_digest();
  std::string digest();  // 32 raw bytes

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha256_hex(std::string_view bytes);
std::string sha256_raw(std::string_view bytes);
// Streams a file; throws IoError.
std::string sha256_file_hex(fs::Env& env, const std::filesystem::path& path);
std::string to_hex(std::string_view bytes);
// 64 lower-case hexadecimal digits: a content address.
bool is_sha256_hex(std::string_view s);

// Cryptographically secure random bytes; throws CryptoError on failure.
std::string random_bytes(std::size_t n);
// Comparison whose time does not depend on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace mirn::hash
