/*
 * Runs `vault view` end to end against a temporary vault whose project p holds a one-entry secret
 * registry and an identity envelope that is not JSON, so any attempt to parse it would fail the
 * run. The tests pin the exact output with its member order and stub rules, show the tier is only
 * echoed, and check failure statuses and messages.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/testing/harness.h"

namespace mirn::vault {
namespace {

using mirn::testing::RunResult;

class VaultView : public ::testing::Test {
 protected:
  void SetUp() override {
    vault.create_project("p");
    write("secrets/registry.json",
          R"({"secrets": [{"secret_id": "s1", "person_xref": "@I1@", "kind": "ssn", "last4": "1234"}]})");
    write("secrets/identity.enc", "not even JSON: the view must never open it");
  }
  void write(const std::string& rel, const std::string& bytes) const { vault.dir().write("p/" + rel, bytes); }
  std::string read(const std::string& rel) const { return mirn::testing::read_file(vault.project("p") / rel); }
  RunResult view(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"vault", "view", "--project", "p"};
    args.insert(args.end(), extra.begin(), extra.end());
    return vault.run(args);
  }
  mirn::testing::TempVault vault;
};

TEST_F(VaultView, ShowsMetadataStubsAndRegistryButNoSecret) {
  write("people/p1.json", R"({"name": "Maria Rossi"})");
  // The born member is dropped: a stub keeps only xref, name and file.
  write("people/a.json", R"({"xref": "@I1@", "name": "Giuseppe Rossi", "born": 1901})");
  // An empty xref counts as missing, so the expected stub takes the file stem x instead, while a
  // null name stays null.
  write("people/x.json", R"({"xref": "", "name": null})");
  // A file holding something other than an object yields a stub with only its file name.
  write("people/list.json", "[1, 2]");
  write("people/bad.json", "{");
  // A byte that is not valid UTF-8 makes the file unreadable, like the truncated bad.json and the
  // folder dir.json.
  write("people/latin.json", "{\"name\": \"Jos\xe9\"}");
  // Not a .json file, so it gets no stub at all.
  write("people/notes.txt", "not a stub");
  std::filesystem::create_directories(vault.project("p") / "people/dir.json");
  // Read before the run so the last check can show that view adds no audit event.
  const std::string audit = read("audit/audit.log.jsonl");

  const RunResult r = view();
  ASSERT_EQ(r.status, 0) << r.err;
  const Json shown = json::parse(r.out);
  EXPECT_EQ(r.out, json::pretty(shown) + "\n");

  Json expected = Json::object();
  expected["project_id"] = "p";
  expected["tier"] = "family_private";
  expected["vault"] = json::parse(read("vault.json"));
  // Stubs follow file-name order: a, bad, dir, latin, list, p1, x.
  expected["people"] = Json::array({
      Json{{"xref", "@I1@"}, {"name", "Giuseppe Rossi"}, {"file", "a.json"}},
      Json{{"file", "bad.json"}, {"error", "unreadable"}},
      Json{{"file", "dir.json"}, {"error", "unreadable"}},
      Json{{"file", "latin.json"}, {"error", "unreadable"}},
      Json{{"file", "list.json"}},
      Json{{"xref", "p1"}, {"name", "Maria Rossi"}, {"file", "p1.json"}},
      Json{{"xref", "x"}, {"name", nullptr}, {"file", "x.json"}},
  });
  expected["registry"] =
      Json::array({Json{{"secret_id", "s1"}, {"person_xref", "@I1@"}, {"kind", "ssn"}, {"last4", "1234"}}});
  expected["paths"] = Json{{"project", std::filesystem::canonical(vault.project("p")).string()}};
  expected["identity_secret"] = nullptr;
  expected["note"] = "identity_secret not decrypted via view; use reveal_secret";
  EXPECT_EQ(shown, expected);  // ordered: member order counts too
  EXPECT_EQ(read("audit/audit.log.jsonl"), audit);
}

TEST_F(VaultView, TiersChangeOnlyTheEchoedTier) {
  std::filesystem::remove_all(vault.project("p") / "people");
  Json by_default = json::parse(view().out);
  EXPECT_EQ(by_default["people"], Json::array());
  for (const char* tier : {"identity_secret", "public_tree", "family_private"}) {
    const RunResult r = view({"--tier", tier});
    ASSERT_EQ(r.status, 0) << r.err;
    Json shown = json::parse(r.out);
    EXPECT_EQ(shown["tier"], tier);
    shown["tier"] = "family_private";
    EXPECT_EQ(shown, by_default);
  }
  // A tier outside the parser's choices is refused before any output, with status 2 rather than
  // the handler's 1.
  const RunResult bad = view({"--tier", "secret"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
}

TEST_F(VaultView, FailuresAreReported) {
  RunResult r = vault.run({"vault", "view", "--project", "q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "project not found: q\n");

  // A truncated registry fails the whole view instead of being marked the way an unreadable stub
  // is.
  write("secrets/registry.json", "{\"secrets\": [");
  r = view();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("registry.json"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace mirn::vault
