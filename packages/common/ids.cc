#include "common/ids.h"

#include "common/hash.h"

namespace mirn::ids {

std::string uuid4_hex() {
  std::string bytes = hash::random_bytes(16);
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return hash::to_hex(bytes);
}

std::string uuid4() {
  const std::string h = uuid4_hex();
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string short_id(std::string_view prefix, std::size_t n) { return std::string(prefix) + uuid4_hex().substr(0, n); }

}  // namespace mirn::ids
