// Black-box tests of `project new` and `project list`.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/errors.h"
#include "common/json.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"
#include "truth/truth_store.h"

namespace mirn {
namespace {

using mirn::testing::read_file;
using mirn::testing::run_mirn;
using mirn::testing::TempVault;
namespace stdfs = std::filesystem;

// Checks the directory layout, the empty secrets registry, the empty audit log, and a
// pretty-printed vault.json with four keys, schema_version first.
TEST(ProjectNew, CreatesTheLayout) {
  TempVault v;
  const auto r = v.run({"project", "new", "rossi"});
  ASSERT_EQ(r.status, 0) << r.err;
  const stdfs::path project = v.project("rossi");
  EXPECT_EQ(r.out, project.string() + "\n");
  for (const char* dir :
       {"raw", "people", "secrets", "gedcom", "inbox/evidence", "proposals", "share", "audit", "archives"})
    EXPECT_TRUE(stdfs::is_directory(project / dir)) << dir;
  EXPECT_EQ(read_file(project / "secrets/registry.json"), "{\n  \"secrets\": []\n}\n");
  EXPECT_EQ(read_file(project / "audit/audit.log.jsonl"), "");

  const std::string meta = read_file(project / "vault.json");
  const Json parsed = json::parse(meta);
  EXPECT_EQ(json::pretty(parsed) + "\n", meta);
  ASSERT_EQ(parsed.size(), 4u);
  EXPECT_EQ(parsed.begin().key(), "schema_version");
  EXPECT_EQ(parsed["schema_version"], 1);
  EXPECT_EQ(parsed["project_id"], "rossi");
  EXPECT_EQ(parsed["tiers_index"], Json::parse(R"(["public_tree", "family_private", "identity_secret"])"));
  // 25 characters ending in "+00:00" match a seconds-precision timestamp with a UTC offset.
  const std::string created = parsed["created"];
  ASSERT_EQ(created.size(), 25u);
  EXPECT_EQ(created.substr(19), "+00:00");
}

// Each case uses a fresh vault, and the root must stay empty. Ids are quoted Python-style:
// backslashes doubled, double quotes when the id holds a single quote, and U+FFFD for bytes that
// are not UTF-8.
TEST(ProjectNew, RefusesBadIdentifiersAndCreatesNothing) {
  const struct {
    std::string id;
    std::string message;
  } cases[] = {
      {"", "invalid project_id: ''\n"},
      {".", "invalid project_id: '.'\n"},
      {"..", "invalid project_id: '..'\n"},
      {"../x", "invalid project_id: '../x'\n"},
      {"a/b", "invalid project_id: 'a/b'\n"},
      {"a\\b", "invalid project_id: 'a\\\\b'\n"},
      {"/abs", "invalid project_id: '/abs'\n"},
      {"..\\it's", "invalid project_id: \"..\\\\it's\"\n"},
      {"p\xff\xc3", "invalid project_id: 'p\ufffd\ufffd'\n"},  // not UTF-8
  };
  for (const auto& c : cases) {
    TempVault v;
    const auto r = v.run({"project", "new", c.id});
    EXPECT_EQ(r.status, 1) << c.id;
    EXPECT_EQ(r.out, "") << c.id;
    EXPECT_EQ(r.err, c.message) << c.id;
    EXPECT_TRUE(stdfs::is_empty(v.root())) << c.id;
  }
}

TEST(ProjectNew, AcceptsNonAsciiIdentifiersEscapedInVaultJson) {
  TempVault v;
  ASSERT_EQ(v.run({"project", "new", "famiglia-\xc3\xa8"}).status, 0);
  EXPECT_NE(read_file(v.project("famiglia-\xc3\xa8") / "vault.json").find("\"famiglia-\\u00e8\""), std::string::npos);
}

TEST(ProjectNew, SecondCreationReportsTheExistingPath) {
  TempVault v;
  v.create_project("p");
  const auto r = v.run({"project", "new", "p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "project already exists: " + v.project("p").string() + "\n");
}

// A folder without vault.json is not a project yet, so creation completes it without overwriting
// files already there.
TEST(ProjectNew, TakesOverAFolderWithoutVaultJsonKeepingItsFiles) {
  TempVault v;
  const std::string registry = "{\n  \"secrets\": [\n    {\n      \"id\": \"x\"\n    }\n  ]\n}\n";
  v.dir().write("p/secrets/registry.json", registry);
  v.dir().write("p/raw/keep.txt", "kept");
  ASSERT_EQ(v.run({"project", "new", "p"}).status, 0);
  EXPECT_EQ(read_file(v.project("p") / "secrets/registry.json"), registry);
  EXPECT_EQ(read_file(v.project("p") / "raw/keep.txt"), "kept");
  EXPECT_TRUE(stdfs::is_regular_file(v.project("p") / "vault.json"));
}

// A creation stopped at any write leaves a folder that is no project, and
// the next `project new` makes it whole.
TEST(ProjectNew, StoppedPartWayLeavesNoProjectAndIsCompletedByTheNext) {
  using Op = mirn::testing::FaultEnv::Op;
  // A first run with a counting env records how many operations of each kind creation makes. Each
  // later run then fails exactly one of them, the nth of its kind.
  mirn::testing::FaultEnv counter;
  {
    TempVault v;
    truth::create_project(v.handle(counter), "p");
  }
  for (const Op op : {Op::kCreate, Op::kWrite, Op::kSync, Op::kRename}) {
    for (int n = 1; n <= counter.count(op); ++n) {
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " #" + std::to_string(n));
      TempVault v;
      mirn::testing::FaultEnv env;
      env.fail_nth(op, n);
      EXPECT_THROW(truth::create_project(v.handle(env), "p"), IoError);
      // Without vault.json the folder is not listed, and the next creation fills in the tree, the
      // registry and the audit log.
      EXPECT_FALSE(stdfs::exists(v.project("p") / "vault.json"));
      EXPECT_EQ(v.run({"project", "list"}).out, "");
      const auto r = v.run({"project", "new", "p"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(v.project("p") / "gedcom/truth.ged").substr(0, 7), "0 HEAD\n");
      EXPECT_EQ(read_file(v.project("p") / "secrets/registry.json"), "{\n  \"secrets\": []\n}\n");
      EXPECT_TRUE(stdfs::is_regular_file(v.project("p") / "audit/audit.log.jsonl"));
    }
  }
}

// A project link pointing outside the vault root is refused, and nothing is written through it.
TEST(ProjectNew, RefusesAProjectLinkLeadingOutOfTheRoot) {
  TempVault v;
  mirn::testing::TempDir outside;
  stdfs::create_symlink(outside.path(), v.root() / "escape");
  const auto r = v.run({"project", "new", "escape"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "project path escapes vault root: 'escape'\n");
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
}

// Plain output skips the unparsable, non-object and id-less vault.json files and the plain file.
// Each row is the id, a tab and a 25-character creation time.
TEST(ProjectList, ListsInCodePointOrderAndSkipsBrokenFiles) {
  TempVault v;
  for (const char* id : {"alpha", "Zeta", "mid"}) v.create_project(id);
  v.dir().write("broken/vault.json", "{not json");
  v.dir().write("foreign/vault.json", "[1, 2]");
  v.dir().write("noid/vault.json", "{\"created\": \"x\"}");
  v.dir().write("plainfile", "x");

  const auto text = v.run({"project", "list"});
  ASSERT_EQ(text.status, 0) << text.err;
  std::vector<std::string> ids;
  for (std::size_t at = 0; at < text.out.size();) {
    const auto nl = text.out.find('\n', at);
    const std::string row = text.out.substr(at, nl - at);
    ids.push_back(row.substr(0, row.find('\t')));
    EXPECT_EQ(row.size() - row.find('\t') - 1, 25u) << row;
    at = nl + 1;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"Zeta", "alpha", "mid"}));

  const auto js = v.run({"project", "list", "--json"});
  ASSERT_EQ(js.status, 0);
  const Json listed = json::parse(js.out);
  // JSON mode keeps the array and the id-less object in name order, while the broken file is left
  // out of both listings.
  ASSERT_EQ(listed.size(), 5u);  // JSON mode keeps foreign files as stored
  EXPECT_EQ(listed[0]["project_id"], "Zeta");
  EXPECT_EQ(listed[1]["project_id"], "alpha");
  EXPECT_EQ(listed[2], Json::parse("[1, 2]"));
  EXPECT_EQ(listed[4], Json::parse(R"({"created": "x"})"));
}

TEST(ProjectList, NamesAProjectWhoseVaultJsonCannotBeRead) {
  TempVault v;
  for (const char* id : {"alpha", "beta"}) v.create_project(id);
  const stdfs::path meta = v.project("beta") / "vault.json";
  // A sparse file one byte past 64 MiB cannot be read. alpha is still printed, beta is named on
  // stderr and the exit status is 1.
  stdfs::resize_file(meta, (std::uintmax_t{64} << 20) + 1);  // past a record's bound, sparse
  const std::string why = "project 'beta' not listed: cannot read " + meta.string() + ": larger than 67108864 bytes\n";
  const auto text = v.run({"project", "list"});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.err, why);
  EXPECT_TRUE(text.out.starts_with("alpha\t")) << text.out;
  EXPECT_EQ(testing::lines_of(text.out).size(), 1u);
  const auto js = v.run({"project", "list", "--json"});
  EXPECT_EQ(js.status, 1);
  EXPECT_EQ(js.err, why);
  EXPECT_EQ(json::parse(js.out).size(), 1u);
}

// With a missing vault root, listing succeeds with no output, or "[]" with --json, and does not
// create the root.
TEST(ProjectList, MissingRootPrintsNothingAndCreatesNothing) {
  mirn::testing::TempDir dir;
  const std::string root = (dir.path() / "absent").string();
  auto r = run_mirn({"--vault-root", root, "project", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = run_mirn({"--vault-root", root, "project", "list", "--json"});
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_FALSE(stdfs::exists(root));
}

// An empty --vault-root falls through to MIRN_VAULT_ROOT, an empty variable falls through to
// HOME/MirnVault, and a leading "~" expands to HOME.
TEST(VaultRoot, ExplicitThenEnvironmentThenHome) {
  mirn::testing::TempDir a, b, home;
  const std::string from_env = (b.path() / "env").string();
  // An empty --vault-root counts as absent; an empty variable too.
  auto r = run_mirn({"--vault-root", "", "project", "new", "p"}, {.env = {{"MIRN_VAULT_ROOT", from_env}}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, from_env + "/p\n");
  r = run_mirn({"project", "new", "q"}, {.env = {{"MIRN_VAULT_ROOT", ""}, {"HOME", home.path().string()}}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (home.path() / "MirnVault/q").string() + "\n");
  r = run_mirn({"--vault-root", "~/elsewhere", "project", "new", "r"}, {.env = {{"HOME", home.path().string()}}});
  EXPECT_EQ(r.out, (home.path() / "elsewhere/r").string() + "\n");
}

}  // namespace
}  // namespace mirn
