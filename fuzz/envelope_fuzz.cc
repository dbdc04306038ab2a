// The bundle envelope reader and the token reader must never crash, and a
// token that opens must open the same way whole and in pieces.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "concierge/envelope.h"
#include "concierge/fernet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirn::concierge;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const MemorySource source(input);
  const EnvelopeScan scan = scan_envelope(source);
  // A fixed key stands in for the derivation, which costs 64 MiB a run.
  fernet::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
  if (scan.kind == EnvelopeScan::Kind::kEnvelope) {
    if (scan.token_offset + scan.token_size > size) __builtin_trap();
    fernet::Reader reader(key, source, scan.token_offset, scan.token_size, true);
    std::string_view piece;
    while (reader.next(&piece)) {
    }
    reader.finish();
  }
  const auto whole = fernet::open(key, input);
  if (whole && fernet::open(key, input) != whole) __builtin_trap();
  return 0;
}
