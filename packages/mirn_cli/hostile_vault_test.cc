// Black-box tests of the engine on vault contents that a careless user, a
// second program or a hostile file could leave: every command that reads the
// file fails as for any unreadable file, or passes over it as its rules say,
// and nothing crashes, hangs or is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/project.h"
#include "common/testing/harness.h"

namespace mirn {
namespace {

using testing::RunOptions;
using testing::RunResult;
namespace stdfs = std::filesystem;

// A command of the engine (after --vault-root and before nothing) and what it
// must answer when the file it reads is damaged.
struct Reader {
  std::vector<std::string> args;
  int status;
  std::string err_has;  // a part of standard error
  std::string out_has;  // a part of standard output
};

struct Input {
  std::string file;  // inside project p
  std::vector<Reader> readers;
};

RunOptions with_secrets() {
  RunOptions options;
  options.env["MIRN_PASSPHRASE"] = "pass phrase";
  options.env["MIRN_SECRET_VALUE"] = "900-00-1234";
  return options;
}

// Every file of a project read as JSON, with each command that reads it.
// `too_deep` is the message of a refused file; `other` is a project that
// must stay listed.
std::vector<Input> json_inputs(const std::string& too_deep) {
  const std::string project = "p";
  const auto in_p = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--project", project});
    return args;
  };
  return {
      {"proposals/prop_x.json",
       {{in_p({"truth", "review"}), 1, "proposals/prop_x.json: " + too_deep},
        {in_p({"truth", "approve", "prop_x"}), 1, "proposals/prop_x.json: " + too_deep},
        {in_p({"truth", "reject", "prop_x"}), 1, "proposals/prop_x.json: " + too_deep},
        {in_p({"truth", "propose-person", "--name", "Marco Rossi"}), 1, "proposals/prop_x.json: " + too_deep}}},
      {"inbox/evidence/ep_x.json",
       {{in_p({"truth", "packets"}), 1, "inbox/evidence/ep_x.json: " + too_deep},
        {in_p({"truth", "packet", "ep_x"}), 1, "inbox/evidence/ep_x.json: " + too_deep},
        {in_p({"truth", "propose", "ep_x"}), 1, "inbox/evidence/ep_x.json: " + too_deep},
        {in_p({"truth", "audit-exhibits"}), 1, "inbox/evidence/ep_x.json: " + too_deep}}},
      {"vault.json",
       {{{"project", "list", "--json"}, 0, "", "\"project_id\": \"other\""},
        {{"project", "list"}, 0, "", "other\t"},
        {in_p({"vault", "view"}), 1, "vault.json: " + too_deep}}},
      {"intake-manifest.json",
       {{in_p({"intake", "list"}), 1, "invalid manifest: "},
        {in_p({"intake", "add", "/etc/hostname"}), 1, "invalid manifest: "},
        {in_p({"intake", "read", "--latest-text"}), 2, "invalid manifest: "}}},
      {"secrets/registry.json",
       {{in_p({"vault", "secret", "registry", "list"}), 1, "secrets/registry.json: " + too_deep},
        {in_p({"vault", "view"}), 1, "secrets/registry.json: " + too_deep},
        {in_p({"vault", "secret", "add", "--person", "@I1@", "--kind", "ssn"}), 1,
         "secrets/registry.json: " + too_deep},
        {in_p({"strip", "text", "SSN 900-00-1234"}), 1, "secrets/registry.json: " + too_deep},
        {in_p({"strip", "test"}), 1, "FAIL: strip_for_llm raised: "}}},
      {"secrets/identity.enc",
       {{in_p({"vault", "secret", "add", "--person", "@I1@", "--kind", "ssn"}), 1, "secrets/identity.enc: " + too_deep},
        {in_p({"vault", "secret", "reveal", "0f2c7d1e-0000-4000-8000-000000000000"}), 1,
         "secrets/identity.enc: " + too_deep}}},
      {"audit/audit.log.jsonl", {{in_p({"audit", "verify"}), 1, "line 1: invalid JSON: " + too_deep}}},
      {"processed/" + std::string(64, 'a') + "/candidates.json",
       {{in_p({"truth", "propose-candidate", "--sha", std::string(64, 'a'), "--candidate-id", "cand_1"}), 1,
         "candidates.json: " + too_deep}}},
      {"people/p1.json", {{in_p({"vault", "view"}), 0, "", "\"error\": \"unreadable\""}}},
      {"playbook/citizenship-plan.json",
       {{in_p({"truth", "audit-exhibits", "--json"}), 0, "", "\"doc_status_gaps\": []"}}},
  };
}

// Every file of a project that the engine finds by itself, with each command
// that reads it, when something other than a regular file stands there:
// `reason` ends the message of each that fails.
std::vector<Input> found_files(const std::string& reason) {
  const auto in_p = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--project", "p"});
    return args;
  };
  const std::string sha(64, 'a');
  return {
      {"proposals/prop_x.json",
       {{in_p({"truth", "review"}), 1, "proposals/prop_x.json: " + reason},
        {in_p({"truth", "approve", "prop_x"}), 1, "proposals/prop_x.json: " + reason},
        {in_p({"truth", "propose-person", "--name", "Marco Rossi"}), 1, "proposals/prop_x.json: " + reason}}},
      {"inbox/evidence/ep_x.json",
       {{in_p({"truth", "packets"}), 1, "inbox/evidence/ep_x.json: " + reason},
        {in_p({"truth", "packet", "ep_x"}), 1, "evidence packet not found: ep_x"},
        {in_p({"truth", "audit-exhibits"}), 1, "inbox/evidence/ep_x.json: " + reason}}},
      {"vault.json",
       {{{"project", "list", "--json"}, 0, "", "\"project_id\": \"other\""}, {{"project", "list"}, 0, "", "other\t"}}},
      {"intake-manifest.json",
       {{in_p({"intake", "list"}), 1, "intake-manifest.json: " + reason},
        {in_p({"intake", "add", "/etc/hostname"}), 1, "intake-manifest.json: " + reason},
        {in_p({"intake", "read", "--latest-text"}), 1, "intake-manifest.json: " + reason}}},
      {"secrets/registry.json",
       {{in_p({"vault", "secret", "registry", "list"}), 1, "secrets/registry.json: " + reason},
        {in_p({"vault", "view"}), 1, "secrets/registry.json: " + reason},
        {in_p({"strip", "text", "SSN 900-00-1234"}), 1, "secrets/registry.json: " + reason}}},
      {"secrets/identity.enc",
       {{in_p({"vault", "secret", "add", "--person", "@I1@", "--kind", "ssn"}), 1, "secrets/identity.enc: " + reason},
        {in_p({"vault", "secret", "reveal", "0f2c7d1e-0000-4000-8000-000000000000"}), 1,
         "secrets/identity.enc: " + reason}}},
      {"audit/audit.log.jsonl", {{in_p({"audit", "verify"}), 1, "audit/audit.log.jsonl: " + reason}}},
      // Where a regular file is missing, these say so in their own words.
      {"gedcom/truth.ged",
       {{in_p({"truth", "approve", "prop_x"}), 1, "truth.ged not found for project p"},
        {in_p({"truth", "propose-person", "--name", "Marco Rossi"}), 0, "", "\"xref\": \"@I2@\""}}},  // after prop_x
      {"processed/" + sha + "/candidates.json",
       {{in_p({"truth", "propose-candidate", "--sha", sha, "--candidate-id", "cand_1"}), 1,
         "candidates.json not found for sha " + sha}}},
      {"people/p1.json", {{in_p({"vault", "view"}), 0, "", "\"error\": \"unreadable\""}}},
      {"playbook/citizenship-plan.json",
       {{in_p({"truth", "audit-exhibits", "--json"}), 0, "", "\"doc_status_gaps\": []"}}},
  };
}

// Runs each reader of the input and checks its answer; then `after`, when given.
void run_readers(const Input& input, const testing::TempVault& vault, const std::function<void()>& after = {}) {
  for (const Reader& reader : input.readers) {
    std::string command;
    for (const std::string& arg : reader.args) command += arg + " ";
    SCOPED_TRACE(input.file + ": " + command);
    const RunResult r = vault.run(reader.args, with_secrets());
    EXPECT_EQ(r.status, reader.status) << r.err;
    EXPECT_NE(r.err.find(reader.err_has), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(reader.out_has), std::string::npos) << r.out;
    if (after) after();
  }
}

// A FIFO, and where this user may make one, a device that never ends.
TEST(HostileVault, AFifoOrADeviceWhereAFileShouldBeIsReadByNobody) {
  for (const bool device : {false, true}) {
    for (const Input& input : found_files("not a regular file")) {
      testing::TempVault vault;
      vault.create_project("p");
      vault.create_project("other");
      // A pending proposal for the commands that read the tree after it.
      vault.dir().write("p/proposals/prop_x.json", R"({"proposal_id": "prop_x", "xref": "@I1@", "status": "pending"})");
      const stdfs::path at = vault.project("p") / input.file;
      stdfs::create_directories(at.parent_path());
      stdfs::remove(at);
      if (device) {
        if (::mknod(at.c_str(), S_IFCHR | 0644, ::makedev(1, 5)) != 0) break;  // /dev/zero's numbers
      } else {
        ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0) << at;
      }
      SCOPED_TRACE(device ? "device" : "fifo");
      run_readers(input, vault);
    }
  }
}

// The version files above the program are looked for on every run that builds
// the parser: one that is no regular file is passed over for the next.
TEST(HostileVault, VersionFilesThatAreNoFilesArePassedOver) {
  testing::TempDir tree;
  stdfs::create_directories(tree.path() / "kit/build/bin");
  stdfs::copy_file(testing::mirn_binary(), tree.path() / "kit/build/bin/mirn");
  tree.write("apps/desktop/src/lib/appVersion.ts", "export const APP_VERSION = \"3.0\";\n");
  const stdfs::path nearer = tree.path() / "kit/apps/desktop/src/lib/appVersion.ts";
  stdfs::create_directories(nearer.parent_path());
  for (const char* kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    stdfs::remove(nearer);
    if (std::string(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(nearer.c_str(), 0644), 0);
    } else {
      stdfs::create_symlink("/dev/zero", nearer);
    }
    const stdfs::path mirn = tree.path() / "kit/build/bin/mirn";
    EXPECT_EQ(testing::run_binary(mirn, {"-V"}).out, "mirn 3.0 (build 23)\n");
    EXPECT_NE(testing::run_binary(mirn, {"support", "pack"}).out.find("- kit_version: 3.0\n"), std::string::npos);
  }
}

// Snapshot of every file below a folder, but the writers' locks: path and bytes.
std::vector<std::pair<std::string, std::string>> files_below_but_locks(const stdfs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    if (entry.path().filename() == LOCK_FILE_NAME) continue;
    if (entry.is_regular_file()) out.emplace_back(entry.path().string(), testing::read_file(entry.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HostileVault, JsonNestedAHundredThousandLevelsDeepIsRefusedWhereverItIs) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  for (const Input& input : json_inputs("JSON nested deeper than 512 levels")) {
    testing::TempVault vault;
    vault.create_project("p");
    vault.create_project("other");
    vault.dir().write("p/" + input.file, deep);
    const auto before = files_below_but_locks(vault.root());
    run_readers(input, vault, [&] { EXPECT_EQ(files_below_but_locks(vault.root()), before); });
  }
}

// Folders (and files) of a project that a link replaces, each with a command
// that would write there or read from there.
struct Linked {
  std::string rel;
  std::vector<std::string> args;  // --project p is added
};

TEST(HostileVault, LinksInsideAProjectNeverLeadOutOfIt) {
  testing::TempVault vault;
  const stdfs::path note = vault.dir().write("in/note.txt", "a note\n");
  const stdfs::path tree = vault.dir().write("in/tree.ged", "0 HEAD\n0 @I1@ INDI\n0 TRLR\n");
  const stdfs::path packet = vault.dir().write(
      "in/packet.json", R"({"packet_id": "ep_1", "portal": "htr", "person_refs": ["@I1@"], "claim": {"fact": "RESI"},)"
                        R"( "status": "CANDIDATE", "source": {"kind": "paper", "ref": "r"}, "added_by": "agent",)"
                        R"( "merge": "HUMAN_GATE_REQUIRED"})");
  const std::vector<Linked> cases = {
      {"raw", {"intake", "add", note.string()}},
      {"gedcom", {"truth", "import", tree.string()}},
      {"gedcom", {"truth", "approve", "prop_x"}},
      {"proposals", {"truth", "propose-person", "--name", "Marco Rossi"}},
      {"proposals", {"truth", "review"}},
      {"inbox/evidence", {"truth", "accept", packet.string()}},
      {"secrets", {"vault", "secret", "add", "--person", "@I1@", "--kind", "ssn"}},
      {"secrets", {"vault", "secret", "registry", "list"}},
      {"audit", {"audit", "verify"}},
      {"audit/audit.log.jsonl", {"vault", "secret", "reveal", "SECRET"}},
      {"intake-manifest.json", {"intake", "add", note.string()}},
      {"gedcom/truth.ged", {"truth", "approve", "prop_x"}},
  };
  for (const Linked& c : cases) {
    SCOPED_TRACE(c.rel + ": " + c.args[0] + " " + c.args[1]);
    testing::TempVault v;
    v.create_project("p");
    const RunResult added =
        v.run({"vault", "secret", "add", "--project", "p", "--person", "@I1@", "--kind", "ssn"}, with_secrets());
    ASSERT_EQ(added.status, 0) << added.err;
    v.dir().write("p/proposals/prop_x.json", R"({"proposal_id": "prop_x", "xref": "@I1@", "status": "pending"})");
    v.dir().write("p/intake-manifest.json", R"({"project_id": "p", "items": []})");
    // The link leads to a copy of what it replaces, so only where it leads differs.
    testing::TempDir outside;
    const stdfs::path at = v.project("p") / c.rel;
    const stdfs::path target = outside.path() / "target";
    stdfs::copy(at, target, stdfs::copy_options::recursive);
    stdfs::remove_all(at);
    stdfs::create_symlink(target, at);
    const auto before = files_below_but_locks(v.root());
    const auto outside_before = files_below_but_locks(outside.path());

    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("SECRET"), added.out.substr(0, added.out.size() - 1));
    args.insert(args.end(), {"--project", "p"});
    const RunResult r = v.run(args, with_secrets());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(r.err.starts_with("refusing a path that leads outside the project: " + at.string())) << r.err;
    EXPECT_EQ(files_below_but_locks(v.root()), before);
    EXPECT_EQ(files_below_but_locks(outside.path()), outside_before);
  }
}

TEST(HostileVault, ATreeLinkedToASystemFileIsNeitherReadNorQuoted) {
  testing::TempVault v;
  v.create_project("p");
  v.dir().write("p/proposals/prop_x.json", R"({"proposal_id": "prop_x", "xref": "@I1@", "status": "pending"})");
  const stdfs::path tree = v.project("p") / "gedcom/truth.ged";
  stdfs::remove(tree);
  stdfs::create_symlink("/etc/passwd", tree);
  const RunResult r = v.run({"truth", "approve", "--project", "p", "prop_x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "refusing a path that leads outside the project: " + tree.string() + "\n");
}

TEST(HostileVault, ProjectListLeavesOutAFolderLinkedOutOfTheVault) {
  testing::TempVault v;
  v.create_project("p");
  testing::TempVault elsewhere;
  elsewhere.create_project("stranger");
  stdfs::create_symlink(elsewhere.project("stranger"), v.root() / "stranger");
  stdfs::create_symlink(v.project("p"), v.root() / "alias");  // inside the vault: listed as it says
  const RunResult r = v.run({"project", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json listed = json::parse(r.out);
  ASSERT_EQ(listed.size(), 2u) << r.out;
  EXPECT_EQ(listed[0]["project_id"], "p");
  EXPECT_EQ(listed[1]["project_id"], "p");
}

// What killed writers left: a writer holding the lock clears its own kind
// away before it writes; readers and names of other shapes leave them be.
TEST(HostileVault, WritersClearTheTemporaryFilesThatKilledWritersLeft) {
  testing::TempVault v;
  v.create_project("p");
  const std::vector<std::string> stale = {"raw/.intake-0123456789ab", "gedcom/.truth.ged.tmp-0123456789ab",
                                          ".intake-manifest.json.tmp-abcdef012345"};
  const std::vector<std::string> kept = {"raw/.intake-notmine", "gedcom/.truth.ged.tmp-0123456789abc",
                                         "proposals/.x.json.tmp-0123456789ab"};
  for (const auto& rel : stale) v.dir().write("p/" + rel, std::string(1000, 'x'));
  for (const auto& rel : kept) v.dir().write("p/" + rel, "mine");
  ASSERT_EQ(v.run({"intake", "list", "--project", "p"}).status, 0);
  ASSERT_EQ(v.run({"truth", "review", "--project", "p"}).status, 0);
  for (const auto& rel : stale) EXPECT_TRUE(stdfs::exists(v.project("p") / rel)) << rel;

  const stdfs::path note = v.dir().write("in/note.txt", "a note\n");
  const stdfs::path tree = v.dir().write("in/tree.ged", "0 HEAD\n0 @I1@ INDI\n0 TRLR\n");
  ASSERT_EQ(v.run({"intake", "add", "--project", "p", note.string()}).status, 0);
  ASSERT_EQ(v.run({"truth", "import", "--project", "p", tree.string()}).status, 0);
  for (const auto& rel : stale) EXPECT_FALSE(stdfs::exists(v.project("p") / rel)) << rel;
  for (const auto& rel : kept) EXPECT_EQ(testing::read_file(v.project("p") / rel), "mine") << rel;
}

TEST(HostileVault, MessagesAreUtf8AndQuoteAtMostAThousandCharactersOfALine) {
  testing::TempVault vault;
  vault.create_project("p");
  const RunResult missing = vault.run({"audit", "verify", "--project", "p\xff\xfe"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "project not found: p\ufffd\ufffd\n");

  const auto long_line = vault.dir().write("in/long.ged", "0 HEAD\n1 " + std::string(1 << 20, '\x01') + ": NAME\n");
  const RunResult cut = vault.run({"truth", "import", "--project", "p", long_line.string()});
  EXPECT_EQ(cut.status, 1);
  std::string escaped;
  for (int i = 0; i < 998; ++i) escaped += "\\x01";
  EXPECT_EQ(cut.err, "invalid GEDCOM line: '1 " + escaped + "\u2026'\n");
}

}  // namespace
}  // namespace mirn
