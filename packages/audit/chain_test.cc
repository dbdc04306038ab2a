#include "audit/chain.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "common/fs.h"
#include "common/json.h"
#include "common/testing/harness.h"

namespace mirn::audit {
namespace {

using testing::lines_of;

using testing::read_file;
using testing::TempVault;

fs::Env& env() { return fs::Env::posix(); }

// SHA-256 straight from OpenSSL, so the check does not lean on the engine's own hashing.
std::string openssl_sha256_hex(const std::string& bytes) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), md);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : md) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

class AuditLog : public ::testing::Test {
 protected:
  void SetUp() override { vault_.create_project("p"); }
  std::filesystem::path log() const { return vault_.project("p") / "audit/audit.log.jsonl"; }
  testing::RunResult verify() const { return vault_.run({"audit", "verify", "--project", "p"}); }
  void write_lines(const std::vector<std::string>& lines) const {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    env().write_atomic(log(), text);
  }
  TempVault vault_;
};

TEST_F(AuditLog, FreshProjectVerifies) {
  const auto r = verify();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ok: 0 events\n");
}

TEST_F(AuditLog, RecordsChainAndHashAsWritten) {
  const Json first = append_event(env(), clock::Clock::system(), log(), "cli", "secret_reveal", "caf\xc3\xa9-id");
  const Json second = append_event(env(), clock::Clock::system(), log(), "operator", "concierge.pack", "b.tar",
                                   Json{{"method", "age"}, {"destroy_by", "2027-01-01"}});

  std::vector<std::string> keys;
  for (const auto& [k, v] : second.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ts", "actor", "event", "object", "prev_hash", "method", "destroy_by", "hash"}));
  EXPECT_EQ(first["prev_hash"], GENESIS_HASH);
  EXPECT_EQ(second["prev_hash"], first["hash"]);

  const auto lines = lines_of(read_file(log()));
  ASSERT_EQ(lines.size(), 2u);
  const std::string ts = first["ts"];
  const std::string body =
      "{\"actor\":\"cli\",\"event\":\"secret_reveal\",\"object\":\"caf\\u00e9-id\",\"prev_hash\":\"" + GENESIS_HASH +
      "\",\"ts\":\"" + ts + "\"}";
  const std::string expected_hash = openssl_sha256_hex(GENESIS_HASH + body);
  EXPECT_EQ(first["hash"], expected_hash);
  EXPECT_EQ(lines[0], "{\"actor\":\"cli\",\"event\":\"secret_reveal\",\"hash\":\"" + expected_hash +
                          "\",\"object\":\"caf\\u00e9-id\",\"prev_hash\":\"" + GENESIS_HASH + "\",\"ts\":\"" + ts +
                          "\"}");

  const auto r = verify();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok: 2 events\n");
}

TEST_F(AuditLog, FindsTheFirstDamagedLine) {
  for (int i = 0; i < 3; ++i)
    append_event(env(), clock::Clock::system(), log(), "cli", "secret_reveal", "s" + std::to_string(i));
  const auto good = lines_of(read_file(log()));
  const std::string h0 = json::parse(good[0])["hash"];
  const std::string h1 = json::parse(good[1])["hash"];

  auto edited = good[0];
  edited.replace(edited.find("\"cli\""), 5, "\"clj\"");
  std::string upper_hash = h0;
  for (auto& c : upper_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto upper = good[0];
  upper.replace(upper.find(h0), 64, upper_hash);

  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string error;
    int events;
  } cases[] = {
      {"edited actor", {edited, good[1], good[2]}, "line 1: hash mismatch (stored " + h0 + ", recomputed ", 0},
      {"deleted first",
       {good[1], good[2]},
       "line 1: prev_hash mismatch (expected " + GENESIS_HASH + ", got " + h0 + ")",
       0},
      {"reordered", {good[0], good[2], good[1]}, "line 2: prev_hash mismatch (expected " + h0 + ", got " + h1 + ")", 1},
      {"blank lines keep numbering", {good[0], "", "   ", good[2]}, "line 4: prev_hash mismatch", 1},
      {"not JSON", {good[0], "{\"actor\":"}, "line 2: invalid JSON: ", 1},
      {"not an object", {good[0], "[1]"}, "line 2: event is not a JSON object", 1},
      {"truncated", {good[0], good[1].substr(0, 40)}, "line 2: invalid JSON: ", 1},
      {"upper-case hash", {upper}, "line 1: hash mismatch", 0},
      {"missing hash", {"{\"prev_hash\":\"" + GENESIS_HASH + "\"}"}, "line 1: missing hash", 0},
  };
  for (const auto& c : cases) {
    write_lines(c.lines);
    const auto r = verify();
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err.rfind(c.error, 0), 0u) << c.name << ": " << r.err;
    EXPECT_EQ(verify_log(env(), log()).events, static_cast<std::size_t>(c.events)) << c.name;
  }
}

TEST_F(AuditLog, BlankOnlyLogVerifiesAndDamagedTailRestartsTheChain) {
  write_lines({"", "  ", ""});
  EXPECT_EQ(verify().out, "ok: 0 events\n");

  write_lines({"{broken"});
  const Json next = append_event(env(), clock::Clock::system(), log(), "cli", "secret_reveal", "x");
  EXPECT_EQ(next["prev_hash"], GENESIS_HASH);
  EXPECT_EQ(verify().err.rfind("line 1: invalid JSON", 0), 0u);
}

TEST(AuditVerify, MissingProjectAndBadIdentifier) {
  TempVault v;
  auto r = v.run({"audit", "verify", "--project", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "project not found: nope\n");
  r = v.run({"audit", "verify", "--project", "../x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("invalid project_id (path segments not allowed): '../x'"), std::string::npos);
}

}  // namespace
}  // namespace mirn::audit
