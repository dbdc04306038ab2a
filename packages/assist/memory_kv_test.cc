/*
 * Tests the memory store: the refusal rules for SSN-like and secret-marked text, value_as_text,
 * key trimming and provenance rules, namespace separation and clearing, and record_decision.
 */
#include "assist/memory_kv.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/harness.h"

namespace mirn::assist {
namespace {

using testing::failure_of;

// The store is one process-wide map, so it is emptied before and after each test to keep entries
// from leaking between them.
struct MemoryKv : ::testing::Test {
  void SetUp() override { clear_all(); }
  void TearDown() override { clear_all(); }
  testing::TempDir dir;
};

// Both key and value are probed; the upper-case key "FULL-SSN" still hits a marker after case
// folding.
TEST_F(MemoryKv, RefusesSsnLikeAndSecretMarkedTexts) {
  MemoryKvSession s(dir.path(), "p", "s");
  const std::string ssn = "refused: SSN-like value in memory KV; strip via mirn strip / ai pack first";
  const std::string marker = "refused: identity_secret tier must not enter memory KV without strip";
  // An empty message means the put must succeed, and failure_of is then compared with "<no
  // failure>".
  const struct {
    std::string key;
    Json value;
    std::string message;  // empty: stored
  } cases[] = {
      {"k", "123-45-6789", ssn},
      {"k", "123456789", ssn},
      {"k", Json{{"who", "123 45 6789"}}, ssn},
      {"k", Json::array({"a", Json{{"n", "123\u201045.6789"}}}), ssn},
      {"k", "6789-45-123", ""},
      {"k", "1234567890", ""},
      {"k", "x123-45-6789", ssn},
      // Key and value are one text, the line feed a separator.
      {"id 123", "45-6789", ssn},
      {"k", "Identity_Secret tier", marker},
      {"FULL-SSN", "x", marker},
      {"k", Json{{"full_ssn", nullptr}}, marker},
      // Scalars in their plain form: a whole number of nine digits counts.
      {"k", 123456789, ssn},
      {"k", 5.0, ""},
      {"k", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { s.put(c.key, c.value); }), c.message.empty() ? "<no failure>" : c.message)
        << c.key << " " << c.value.dump();
  }
}

TEST_F(MemoryKv, ValueAsText) {
  EXPECT_EQ(value_as_text(nullptr), "");
  // The null element leaves an empty piece, hence the double blank before "x".
  EXPECT_EQ(value_as_text(Json{{"a", 5}, {"b", Json::array({5.0, true, nullptr, "x"})}}), "a=5 b=5.0 True  x");
}

TEST_F(MemoryKv, KeysAndProvenanceRules) {
  // Ids with blanks are trimmed, so the namespace text ends in ":p:s".
  MemoryKvSession s(dir.path(), " p ", " s ");
  EXPECT_EQ(failure_of([&] { s.put("   ", 1); }), "key is required");
  // An empty provenance object counts as missing for vault-derived values, the same as none at
  // all.
  EXPECT_EQ(failure_of([&] { s.put("k", 1, Json::object(), true); }),
            "refused: vault-derived facts require provenance dict (source path/tier + ts)");
  EXPECT_EQ(failure_of([&] { s.put("k", 1, std::nullopt, true); }),
            "refused: vault-derived facts require provenance dict (source path/tier + ts)");
  // An empty "source" is not truthy and "note" is not an accepted name, so this provenance still
  // names no source.
  EXPECT_EQ(failure_of([&] {
              s.put("k", 1, Json{{"source", ""}, {"note", "x"}}, true);
            }),
            "refused: provenance must include source, path, or tier for vault-derived facts");
  const MemoryEntry derived = s.put(" fact ", "Rossi", Json{{"tier", "family_private"}}, true);
  EXPECT_EQ(derived.key, "fact");
  EXPECT_EQ(derived.provenance["tier"], "family_private");
  EXPECT_TRUE(derived.provenance.contains("ts"));
  EXPECT_EQ(s.put("plain", 1).provenance, Json::object());
  // A given "ts" is kept, not overwritten by the clock.
  EXPECT_EQ(s.put("kept", 1, Json{{"ts", "then"}, {"path", "a"}}, true).provenance,
            (Json{{"ts", "then"}, {"path", "a"}}));
  EXPECT_EQ(testing::keys_of(derived.to_json()),
            (std::vector<std::string>{"key", "value", "provenance", "vault_derived", "namespace", "stored_at"}));
  EXPECT_EQ(derived.ns, vault_root_hash(dir.path()) + ":p:s");
  // Keys come back sorted, not in insertion order ("fact", "plain", "kept").
  EXPECT_EQ(s.keys(), (std::vector<std::string>{"fact", "kept", "plain"}));
  // A copy: changing it leaves the stored entry.
  std::optional<MemoryEntry> got = s.get("fact ");
  ASSERT_TRUE(got);
  got->value = "changed";
  EXPECT_EQ(s.get("fact")->value, "Rossi");
  EXPECT_FALSE(s.get("absent"));
}

TEST_F(MemoryKv, NamespacesKeepSessionsApart) {
  EXPECT_EQ(failure_of([&] { namespace_key(dir.path(), " ", "s"); }), "project_id is required");
  // The constructor builds the namespace at once, so a blank session fails there, not at first
  // use.
  EXPECT_EQ(failure_of([&] { MemoryKvSession(dir.path(), "p", ""); }), "session_id is required");
  // Two spellings of one folder share a hash.
  std::filesystem::create_directory(dir.path() / "v");
  std::filesystem::create_directory_symlink(dir.path() / "v", dir.path() / "link");
  EXPECT_EQ(vault_root_hash(dir.path() / "v"), vault_root_hash(dir.path() / "link"));
  EXPECT_EQ(vault_root_hash(dir.path() / "v").size(), 16u);

  MemoryKvSession a(dir.path(), "p", "one");
  MemoryKvSession b(dir.path(), "p", "two");
  MemoryKvSession other(dir.path(), "q", "one");
  MemoryKvSession colon(dir.path(), "p:x", "one");
  a.put("k1", 1);
  a.put("k2", 2);
  b.put("k3", 3);
  other.put("k1", 4);
  colon.put("k1", 5);
  EXPECT_EQ(a.keys(), (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(b.keys(), (std::vector<std::string>{"k3"}));
  // Project "p" holds three entries across sessions "one" and "two"; project "q" and the distinct
  // project "p:x" are untouched.
  EXPECT_EQ(clear_project_sessions(dir.path(), " p "), 3u);
  EXPECT_TRUE(a.keys().empty());
  EXPECT_TRUE(b.keys().empty());
  EXPECT_EQ(other.keys().size(), 1u);
  EXPECT_EQ(colon.keys().size(), 1u);
  EXPECT_EQ(clear_session(dir.path(), "q", "one"), 1u);
  // A second clear finds no namespace and removes nothing.
  EXPECT_EQ(clear_session(dir.path(), "q", "one"), 0u);
  EXPECT_EQ(colon.clear(), 1u);
}

TEST_F(MemoryKv, RecordDecision) {
  const MemoryEntry e = record_decision(dir.path(), "p", "pipeline.retry", Json{{"job_id", "pipe_1"}});
  EXPECT_EQ(e.key, "decision:pipeline.retry");
  EXPECT_EQ(e.value, (Json{{"action", "pipeline.retry"}, {"outcome", {{"job_id", "pipe_1"}}}}));
  EXPECT_EQ(e.provenance, (Json{{"source", "assist.decision_memory"}, {"tier", "harness"}}));
  EXPECT_FALSE(e.vault_derived);
  // The default session is "pipeline", so a session opened with that name sees the decision.
  EXPECT_EQ(MemoryKvSession(dir.path(), "p", "pipeline").keys(), std::vector<std::string>{"decision:pipeline.retry"});
  // A digest of hex digits often holds a nine-digit run.
  EXPECT_EQ(failure_of([&] {
              // The refusal reaches into the nested outcome list, since value_as_text flattens it
              // before the check.
              record_decision(dir.path(), "p", "pipeline.retry", Json{{"pre_failed", {"ab123456789cd"}}});
            }),
            "refused: SSN-like value in memory KV; strip via mirn strip / ai pack first");
}

}  // namespace
}  // namespace mirn::assist
