/*
 * Checks seal and open against the cached specification vectors and on a 100000-byte token sealed
 * in pieces, then tampers with that token.
 */
#include "concierge/fernet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "common/base64.h"
#include "common/json.h"
#include "common/testing/harness.h"
#include "concierge/testdata.h"

namespace mirn::concierge::fernet {
namespace {

Key key_of(const Json& vector) {
  // The vectors give the 32 key bytes as URL-safe base64.
  const auto raw = base64::decode_url(vector["secret"].get<std::string>());
  Key key{};
  EXPECT_EQ(raw->size(), key.size());
  std::memcpy(key.data(), raw->data(), key.size());
  return key;
}

Json vectors(const std::string& name) {
  return json::parse(::mirn::testing::read_file(testing::cached("fernet/" + name)));
}

// Seconds of "1985-10-26T01:20:00-07:00" and the like.
std::uint64_t seconds_of(const std::string& stamp) {
  std::tm tm{};
  // The first 19 characters are read as UTC by timegm and the hour offset is then taken off: for
  // -07, 7 * 3600 = 25200 seconds are added, so 01:20 local becomes 08:20 UTC.
  strptime(stamp.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  const int offset_hours = std::stoi(stamp.substr(19, 3));
  return static_cast<std::uint64_t>(timegm(&tm) - offset_hours * 3600);
}

TEST(Fernet, GeneratesTheSpecificationsTokensExactly) {
  MIRN_REQUIRE_CACHED("fernet/generate.json");
  for (const Json& v : vectors("generate.json")) {
    std::string iv;
    for (const Json& b : v["iv"]) iv += static_cast<char>(b.get<int>());
    EXPECT_EQ(seal(key_of(v), seconds_of(v["now"]), iv, v["src"].get<std::string>()), v["token"].get<std::string>());
  }
}

TEST(Fernet, OpensValidTokensAndRefusesFormatMacAndPaddingFaults) {
  MIRN_REQUIRE_CACHED("fernet/verify.json");
  for (const Json& v : vectors("verify.json"))
    EXPECT_EQ(open(key_of(v), v["token"].get<std::string>()), v["src"].get<std::string>());
  // No age limit: the two time cases open; every other case is refused.
  for (const Json& v : vectors("invalid.json")) {
    const std::string desc = v["desc"];
    // Time cases are told apart only by their description.
    const bool time_case = desc.find("TTL") != std::string::npos || desc.find("clock skew") != std::string::npos;
    EXPECT_EQ(open(key_of(v), v["token"].get<std::string>()).has_value(), time_case) << desc;
  }
}

TEST(Fernet, StreamsInPiecesAndRefusesAnyFlippedBit) {
  Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7);
  std::string plain(100000, '\0');
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 31 % 251);
  std::string token;
  Sealer sealer(key, 1, std::string(16, 'i'), [&](std::string_view t) { token += t; });
  // 777-byte pieces match neither the 16-byte block nor the 3-byte base64 group, so bytes are held
  // over between calls; the last piece has 544 bytes.
  for (std::size_t i = 0; i < plain.size(); i += 777) sealer.update(std::string_view(plain).substr(i, 777));
  sealer.finish();
  EXPECT_EQ(token, seal(key, 1, std::string(16, 'i'), plain));
  EXPECT_EQ(open(key, token), plain);

  // Character 0 lies in the version byte, 5 in the seconds, 40 in the first ciphertext block, the
  // middle in ciphertext and size - 5 in the tag.
  for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{40}, token.size() / 2, token.size() - 5}) {
    std::string bad = token;
    bad[at] = bad[at] == 'A' ? 'B' : 'A';
    EXPECT_EQ(open(key, bad), std::nullopt) << at;
  }
  // Dropping a whole 4-character group leaves base64 of a wrong size.
  EXPECT_EQ(open(key, token.substr(0, token.size() - 4)), std::nullopt);
  Key other = key;
  other[0] ^= 1;
  EXPECT_EQ(open(other, token), std::nullopt);
}

}  // namespace
}  // namespace mirn::concierge::fernet
