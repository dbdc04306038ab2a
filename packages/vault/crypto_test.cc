/*
 * Tests the vault crypto layer in three groups. Known-answer checks pin the Argon2id and
 * AES-256-GCM primitives, and compare derive_key with the independent helper. Envelope tests check
 * the engine's envelope layout against the independent reader, fallback to default parameters, and
 * a single OPEN_FAILED message for every kind of damage. They also check lenient input forms and
 * derive_key's bounds. Envelopes from independent::seal_envelope use a fixed salt and nonce and
 * cheap settings by default, so most cases derive keys quickly.
 */
#include "vault/crypto.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/hash.h"
#include "common/regex.h"
#include "vault/envelope_testing.h"

namespace mirn::vault {
namespace {

// Turns each pair of hex digits into one byte; a trailing odd digit is ignored and an empty text
// gives empty bytes, which is how the first GCM case gets its empty AAD.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// SecretKey is built only from a byte vector, so the raw key text is copied into one.
SecretKey key_of(const std::string& bytes) { return SecretKey(std::vector<unsigned char>(bytes.begin(), bytes.end())); }

// The value holds a non-ASCII character, so the tests also check how the plaintext escapes it.
const Json kSecrets =
    Json{{"0b6f", Json{{"person_xref", "@I1@"}, {"kind", "ssn"}, {"value", "Jos\u00e9 900-00-1234"}}}};
const std::string kSecretsCompact = R"({"0b6f":{"kind":"ssn","person_xref":"@I1@","value":"Jos\u00e9 900-00-1234"}})";

// Maps compared by content: the opened map has its keys sorted.
std::string opened(const Json& env, const std::string& passphrase) {
  return json::compact(decrypt_envelope(env, passphrase));
}

// Calls argon2_ctx directly with a secret and associated data set, so a pass shows the library
// itself is sound and a later mismatch lies in how derive_key uses it.
TEST(KnownAnswers, Argon2idVectorOfRfc9106) {
  // RFC 9106 section 5.3: the library that derive_key calls.
  std::string pwd(32, '\x01'), salt(16, '\x02'), secret(8, '\x03'), ad(12, '\x04'), tag(32, '\0');
  argon2_context ctx{};
  ctx.out = reinterpret_cast<uint8_t*>(tag.data());
  ctx.outlen = 32;
  ctx.pwd = reinterpret_cast<uint8_t*>(pwd.data());
  ctx.pwdlen = 32;
  ctx.salt = reinterpret_cast<uint8_t*>(salt.data());
  ctx.saltlen = 16;
  ctx.secret = reinterpret_cast<uint8_t*>(secret.data());
  ctx.secretlen = 8;
  ctx.ad = reinterpret_cast<uint8_t*>(ad.data());
  ctx.adlen = 12;
  ctx.t_cost = 3;
  ctx.m_cost = 32;
  ctx.lanes = 4;
  ctx.threads = 4;
  ctx.version = ARGON2_VERSION_13;
  // ARGON2_OK only says the call ran; the expected tag is checked as hex on the next line.
  ASSERT_EQ(argon2_ctx(&ctx, Argon2_id), ARGON2_OK);
  EXPECT_EQ(hash::to_hex(tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// Small settings (64 KiB, 2 passes, 2 lanes) keep this fast; equality with argon2id_hash_raw
// output shows derive_key adds nothing to plain Argon2id with a 32-byte output.
TEST(KnownAnswers, DeriveKeyIsPlainArgon2id) {
  const std::string salt(16, '\x07');
  const SecretKey key = derive_key("correct horse", salt, KdfParams{64, 2, 2});
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data()), key.size()),
            independent::argon2id_key("correct horse", salt, 64, 2, 2));
}

TEST(KnownAnswers, Aes256GcmVectorsOfTheGcmSpecification) {
  // Test cases 14 and 16 of the GCM specification (AES-256).
  struct Case {
    std::string key, nonce, plaintext, aad, ciphertext, tag;
  };
  const std::vector<Case> cases = {
      {std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "", "cea7403d4d606b6e074ec5d3baf39d18",
       "d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
       "57ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e63"
       "93ba7a0abcc9f662",
       "76fc6ece0f4e1768cddf8853bb2d551b"},
  };
  // For each case the sealed output must be the ciphertext followed by the tag, opening must give
  // the plaintext back, and three tampered inputs must each give nullopt.
  for (const Case& c : cases) {
    const SecretKey key = key_of(unhex(c.key));
    const std::string nonce = unhex(c.nonce), plaintext = unhex(c.plaintext), aad = unhex(c.aad);
    const std::string sealed = aes256_gcm_seal(key, nonce, plaintext, aad);
    EXPECT_EQ(hash::to_hex(sealed), c.ciphertext + c.tag);
    EXPECT_EQ(aes256_gcm_open(key, nonce, sealed, aad), plaintext);
    std::string forged = sealed;
    // Flipping the low bit of the last byte alters the tag, so verification must fail.
    forged.back() ^= 1;
    EXPECT_EQ(aes256_gcm_open(key, nonce, forged, aad), std::nullopt);
    // One extra AAD byte must fail authentication even though ciphertext and tag are intact.
    EXPECT_EQ(aes256_gcm_open(key, nonce, sealed, aad + "x"), std::nullopt);
    // Fifteen bytes cannot even hold a tag; this is the "cannot be ciphertext" case of
    // aes256_gcm_open.
    EXPECT_EQ(aes256_gcm_open(key, nonce, sealed.substr(0, TAG_LEN - 1), aad), std::nullopt);
  }
}

TEST(Envelope, EngineSealOpensWithAnIndependentReading) {
  const Json env = encrypt_envelope(kSecrets, "pass phrase", "rossi", clock::Clock::system());
  std::vector<std::string> keys;
  // The expected list is not alphabetical, so this checks the order in which the engine stores
  // members, as items() yields them.
  for (const auto& [key, value] : env.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "kdf", "kdf_params", "salt", "alg", "nonce", "aad", "ct", "created"}));
  EXPECT_EQ(env["v"], 1);
  EXPECT_EQ(env["kdf"], "argon2id");
  // The defaults KDF_M, KDF_T and KDF_P; json::compact writes the members sorted as m, p, t.
  EXPECT_EQ(json::compact(env["kdf_params"]), R"({"m":65536,"p":4,"t":3})");
  EXPECT_EQ(env["alg"], "AES-256-GCM");
  EXPECT_EQ(env["aad"], "rossi");
  EXPECT_EQ(independent::b64_decode(env["salt"]).size(), SALT_LEN);
  EXPECT_EQ(independent::b64_decode(env["nonce"]).size(), NONCE_LEN);
  // created must be a time stamp to the second with an explicit +00:00 offset.
  EXPECT_TRUE(Regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)").fullmatch(env["created"].get<std::string>()));

  // The plaintext is the compact map, non-ASCII escaped.
  EXPECT_EQ(independent::open_envelope(env, "pass phrase"), kSecretsCompact);
  // The engine's own reader must agree with the independent one on the same envelope.
  EXPECT_EQ(opened(env, "pass phrase"), kSecretsCompact);

  // Sealing the same map, passphrase and project again must change salt, nonce and ciphertext, so
  // both random values are drawn afresh on each call.
  const Json again = encrypt_envelope(kSecrets, "pass phrase", "rossi", clock::Clock::system());
  EXPECT_NE(again["salt"], env["salt"]);
  EXPECT_NE(again["nonce"], env["nonce"]);
  EXPECT_NE(again["ct"], env["ct"]);
}

TEST(Envelope, MissingOrEmptyParametersMeanTheDefaults) {
  // Sealed at full default cost, so each of the two openings below runs Argon2id with 64 MiB; the
  // independent sealer writes these defaults explicitly.
  const Json sealed = independent::seal_envelope(kSecretsCompact, "pw", "rossi", KDF_M, KDF_T, KDF_P);
  // Json(nullptr) stands for removing kdf_params, the empty object for keeping it but empty; both
  // must mean the defaults.
  for (const Json& params : {Json(nullptr), Json::object()}) {
    Json env = sealed;
    if (params.is_null())
      env.erase("kdf_params");
    else
      env["kdf_params"] = params;
    EXPECT_EQ(opened(env, "pw"), kSecretsCompact);
  }
}

// Each case starts from a good envelope, applies one damage and expects CryptoError with exactly
// the OPEN_FAILED text, so a caller cannot tell a wrong passphrase from a damaged member or
// out-of-bounds parameters.
TEST(Envelope, EveryDamageIsTheSameFailure) {
  const Json good = independent::seal_envelope(kSecretsCompact, "pw", "rossi");
  ASSERT_EQ(opened(good, "pw"), kSecretsCompact);
  // Sixteen bytes, a valid salt length, so only the salt's value differs.
  const std::string other_bytes = independent::b64_encode(std::string(16, '\x11'));
  struct Case {
    const char* what;
    std::function<void(Json&)> damage;
    // The right passphrase by default; only the first two cases replace it.
    std::string passphrase = "pw";
  };
  const std::vector<Case> cases = {
      {"wrong passphrase", [](Json&) {}, "pW"},
      {"empty passphrase", [](Json&) {}, ""},
      {"aad changed", [](Json& e) { e["aad"] = "bianchi"; }},
      {"aad not text", [](Json& e) { e["aad"] = 5; }},
      {"ct changed", [](Json& e) { e["ct"] = "A" + e["ct"].get<std::string>().substr(1); }},
      {"ct shorter than a tag", [](Json& e) { e["ct"] = independent::b64_encode("short"); }},
      {"ct without its padding",
       [](Json& e) {
         // The assertion makes sure this ciphertext really ends in padding, so that stripping
         // every '=' produces unpadded text, which must be refused.
         std::string ct = e["ct"];
         ASSERT_EQ(ct.back(), '=');
         e["ct"] = ct.substr(0, ct.find('='));
       }},
      {"salt changed", [&](Json& e) { e["salt"] = other_bytes; }},
      {"salt too short", [](Json& e) { e["salt"] = independent::b64_encode("abc"); }},
      {"nonce changed", [](Json& e) { e["nonce"] = independent::b64_encode(std::string(12, '\x01')); }},
      {"nonce empty", [](Json& e) { e["nonce"] = ""; }},
      {"passes changed", [](Json& e) { e["kdf_params"]["t"] = 2; }},
      {"memory beyond the bound", [](Json& e) { e["kdf_params"]["m"] = (1u << 20) + 1; }},
      {"memory in terabytes", [](Json& e) { e["kdf_params"]["m"] = 1ll << 40; }},
      {"memory below eight per lane",
       [](Json& e) {
         // Within the engine's own bounds, but 31 KiB over 4 lanes is below Argon2's minimum of 8
         // KiB per lane (32), so the library's refusal must also come out as OPEN_FAILED.
         e["kdf_params"] = Json{{"m", 31}, {"t", 1}, {"p", 4}};
       }},
      {"no passes", [](Json& e) { e["kdf_params"]["t"] = 0; }},
      {"passes beyond the bound", [](Json& e) { e["kdf_params"]["t"] = 17; }},
      {"no lanes", [](Json& e) { e["kdf_params"]["p"] = 0; }},
      {"lanes beyond the bound",
       [](Json& e) {
         // 17 lanes is one past KDF_P_MAX; memory is raised to 4096 KiB so the lane count is the
         // only value out of bounds.
         e["kdf_params"] = Json{{"m", 4096}, {"t", 1}, {"p", 17}};
       }},
      {"negative memory", [](Json& e) { e["kdf_params"]["m"] = -64; }},
      {"memory not a number", [](Json& e) { e["kdf_params"]["m"] = "lots"; }},
      {"memory missing", [](Json& e) { e["kdf_params"].erase("m"); }},
      {"parameters not an object",
       [](Json& e) {
         // The right three numbers in an array still do not form the m, t, p object.
         e["kdf_params"] = Json::array({64, 1, 1});
       }},
      {"salt missing", [](Json& e) { e.erase("salt"); }},
      {"nonce missing", [](Json& e) { e.erase("nonce"); }},
      {"ct missing", [](Json& e) { e.erase("ct"); }},
      {"aad missing", [](Json& e) { e.erase("aad"); }},
      {"not an object", [](Json& e) { e = Json::array(); }},
      {"plaintext not JSON", [](Json& e) { e = independent::seal_envelope("not json", "pw", "rossi"); }},
      {"plaintext not a map", [](Json& e) { e = independent::seal_envelope("[1,2]", "pw", "rossi"); }},
  };
  // SCOPED_TRACE names the case in any failure message from this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json env = good;
    c.damage(env);
    try {
      decrypt_envelope(env, c.passphrase);
      // Reaching this line means a damaged envelope opened, which fails the case.
      ADD_FAILURE() << "opened";
    } catch (const CryptoError& e) {
      // Compared as literal text rather than with OPEN_FAILED, so a change to the constant's
      // wording shows up here too.
      EXPECT_STREQ(e.what(), "wrong passphrase or corrupted envelope");
    }
  }
}

// Each form must still open: t given as numeric text, m as the float 64.0, base64 with a newline
// and a space inside it, and an envelope without v, kdf, alg and created.
TEST(Envelope, ReadsParametersAndBase64Leniently) {
  const Json good = independent::seal_envelope(kSecretsCompact, "pw", "rossi");
  const std::vector<std::function<void(Json&)>> forms = {
      [](Json& e) { e["kdf_params"]["t"] = "1"; }, [](Json& e) { e["kdf_params"]["m"] = 64.0; },
      [](Json& e) {
        std::string ct = e["ct"];
        // The newline goes in at position 8 first, so inserting the space at 3 does not shift it.
        ct.insert(8, "\n");
        ct.insert(3, " ");
        e["ct"] = ct;
      },
      [](Json& e) { e.erase("v"), e.erase("kdf"), e.erase("alg"), e.erase("created"); },  // never consulted
  };
  for (const auto& form : forms) {
    Json env = good;
    form(env);
    // The dumped envelope shows which form failed to open.
    EXPECT_EQ(opened(env, "pw"), kSecretsCompact) << env.dump();
  }
}

TEST(Envelope, DeriveKeyRefusesParametersOutOfBounds) {
  // One value per case just past a bound: memory one over KDF_M_MAX, zero and seventeen passes,
  // zero and seventeen lanes (with 256 KiB so memory stays valid), and 7 KiB, below eight per
  // single lane.
  for (const KdfParams& p : {KdfParams{(1u << 20) + 1, 1, 1}, KdfParams{64, 0, 1}, KdfParams{64, 17, 1},
                             KdfParams{64, 1, 0}, KdfParams{256, 1, 17}, KdfParams{7, 1, 1}})
    EXPECT_THROW(derive_key("pw", std::string(16, 's'), p), CryptoError);
}

}  // namespace
}  // namespace mirn::vault
