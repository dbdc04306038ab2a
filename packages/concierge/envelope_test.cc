/*
 * Tests the Fernet envelope format end to end. One sample envelope, sealed with fixed salt, time
 * and IV, is checked for its exact JSON layout, opened with the right and the wrong passphrase,
 * and exchanged both ways with a Python script that derives the key on its own. A table of damaged
 * envelopes pins the message each fault produces, so the order in which decrypt_bytes_fernet
 * checks format, salt and token is part of what these tests hold.
 */
#include "concierge/envelope.h"

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/process.h"
#include "common/testing/harness.h"
#include "concierge/errors.h"

namespace mirn::concierge {
namespace {

using ::mirn::testing::failure_of;
using ::mirn::testing::TempDir;

// Fixed overrides make the sealed bytes reproducible, so the layout test can expect one exact salt
// encoding; a different salt here changes that expectation.
const SealOverrides kFixed{.salt = std::string(16, 's'), .seconds = 499162800, .iv = std::string(16, 'v')};

// One envelope for the whole file: each derivation costs 64 MiB and a few tenths of a second.
const std::string& sample() {
  // A function-local static, sealed on first use and shared by every test in the file.
  static const std::string envelope = encrypt_bytes_fernet("family tree bytes", "correct horse", kFixed);
  return envelope;
}

// Runs python3 -c with the script and any extra arguments; the 120-second timeout leaves room for
// the memory-hard key derivation in the child.
process::Result python(const std::string& script, const std::vector<std::string>& args) {
  process::Options o;
  o.argv = {"/usr/bin/python3", "-c", script};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.timeout_seconds = 120;
  return process::run(o);
}

// Python half of the interop check: Argon2id with 3 passes, 65536 KiB, 4 lanes and a 32-byte
// output, base64url-encoded into a Fernet key. These numbers must match the kdf_params the layout
// test expects, or the two sides derive different keys.
constexpr const char* kPythonKey = R"(
import base64, json, sys
from argon2.low_level import hash_secret_raw, Type
from cryptography.fernet import Fernet
def fernet(passphrase, salt):
    raw = hash_secret_raw(passphrase.encode(), salt, time_cost=3, memory_cost=65536, parallelism=4, hash_len=32, type=Type.ID)
    return Fernet(base64.urlsafe_b64encode(raw))
)";

TEST(FernetEnvelope, IsPrettyJsonWithTheTokenLast) {
  const Json parsed = json::parse(sample());
  // Printing the parsed envelope again and adding one newline must give back the same bytes, so
  // the sealer writes exactly json::pretty plus a trailing newline.
  EXPECT_EQ(sample(), json::pretty(parsed) + "\n");
  std::vector<std::string> keys;
  for (const auto& [k, v] : parsed.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "format", "kdf", "kdf_params", "salt", "token"}));
  EXPECT_EQ(parsed["v"], 1);
  EXPECT_EQ(parsed["kdf_params"], Json::parse(R"({"m": 65536, "t": 3, "p": 4})"));
  EXPECT_EQ(parsed["salt"], "c3Nzc3Nzc3Nzc3Nzc3Nzcw==");
  EXPECT_EQ(decrypt_bytes_fernet(sample(), "correct horse"), "family tree bytes");
  // failure_of yields the message of what the call throws; a wrong passphrase must report
  // kWrongPassphrase, not a parse error.
  EXPECT_EQ(failure_of([] { decrypt_bytes_fernet(sample(), "wrong horse"); }), kWrongPassphrase);
}

TEST(FernetEnvelope, PythonOpensOursAndWeOpenPythons) {
  TempDir dir;
  const auto ours = dir.write("ours.fernet", sample());
  const process::Result opened = python(std::string(kPythonKey) + R"(
env = json.load(open(sys.argv[1]))
f = fernet("correct horse", base64.b64decode(env["salt"]))
sys.stdout.write(f.decrypt(env["token"].encode()).decode())
)",
                                        {ours.string()});
  EXPECT_EQ(opened.exit_code, 0) << opened.err;
  EXPECT_EQ(opened.out, "family tree bytes");

  // The script's envelope has only salt, format and token, a random salt and a non-ASCII
  // passphrase encoded as UTF-8, so the decryptor must accept envelopes without v, kdf or
  // kdf_params and derive from the passphrase's UTF-8 bytes.
  const process::Result made = python(std::string(kPythonKey) + R"(
import os
salt = os.urandom(16)
token = fernet("pässword", salt).encrypt("from python".encode()).decode()
print(json.dumps({"salt": base64.b64encode(salt).decode(), "format": "mirn-concierge-fernet", "token": token}))
)",
                                      {});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_EQ(decrypt_bytes_fernet(made.out, "pässword"), "from python");
}

TEST(FernetEnvelope, FaultsAfterTheFormatBelongToTheEnvelope) {
  const Json good = json::parse(sample());
  // Each case is a copy of the good envelope with one change, pretty-printed again.
  auto with = [&](const std::function<void(Json&)>& change) {
    Json e = good;
    change(e);
    return json::pretty(e);
  };
  const std::string token = good["token"];
  struct Case {
    std::string envelope;
    std::string message;
  };
  // Missing or undecodable salt and token get their own messages; validity is judged before
  // length, so 5 MiB of '@' is "not valid base64" while 2 MiB of 'A' (2097152 characters) is "too
  // long"; tokens that decode but are short or altered, and cut documents, all give
  // kWrongPassphrase; text that is not JSON or not UTF-8 is not an envelope; an unknown format is
  // named.
  const std::vector<Case> cases = {
      {with([](Json& e) { e.erase("salt"); }), "Fernet envelope has no salt"},
      {with([](Json& e) { e["salt"] = "not base64!"; }), "Fernet envelope salt is not valid base64"},
      {with([](Json& e) { e.erase("token"); }), "Fernet envelope has no token"},
      {with([](Json& e) { e["token"] = 5; }), "Fernet envelope token is not valid base64"},
      {with([&](Json& e) { e["token"] = token.substr(0, token.size() - 1); }),
       "Fernet envelope token is not valid base64"},
      {with([&](Json& e) { e["token"] = "%%%%" + token.substr(4); }), "Fernet envelope token is not valid base64"},
      // Not base64 is said so, whatever the size.
      {with([](Json& e) { e["salt"] = std::string(5 << 20, '@'); }), "Fernet envelope salt is not valid base64"},
      {with([](Json& e) { e["salt"] = std::string(2 << 20, 'A'); }),
       "Fernet envelope salt is too long (over 1048576 characters)"},
      {with([](Json& e) { e["token"] = "@@@@"; }), "Fernet envelope token is not valid base64"},
      {with([&](Json& e) { e["token"] = token.substr(0, 40); }), kWrongPassphrase},       // short
      {with([&](Json& e) { e["token"] = "AAAA" + token.substr(4); }), kWrongPassphrase},  // first byte
      {sample().substr(0, sample().size() / 2), kWrongPassphrase},                        // cut inside the token
      {sample().substr(0, 20), kWrongPassphrase},                                         // cut before the format
      {"not json", "not a Fernet concierge envelope"},
      {"{\"format\": 1", "not a Fernet concierge envelope"},
      {"{\"format\": \"other\", \"token\": \"x\"}", "unknown envelope format: 'other'"},
      {"{\"a\": \"\xff\"}", "not a Fernet concierge envelope"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure_of([&] { decrypt_bytes_fernet(c.envelope, "correct horse"); }), c.message) << c.envelope;

  // Keys in any order, blanks anywhere: still ours.
  Json reordered = Json::object();
  reordered["token"] = good["token"];
  reordered["salt"] = good["salt"];
  reordered["format"] = good["format"];
  // A compact dump with keys reordered and leading blanks still scans as an envelope, so scanning
  // does not depend on the sealer's layout.
  EXPECT_EQ(scan_envelope(MemorySource("  \n" + reordered.dump())).kind, EnvelopeScan::Kind::kEnvelope);
}

}  // namespace
}  // namespace mirn::concierge
