// Black-box tests of the engine on vault contents that a careless user, a
// second program or a hostile file could leave: every command that reads the
// file fails as for any unreadable file, or passes over it as its rules say,
// and nothing crashes, hangs or is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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

// Snapshot of every file below a folder, but the writers' locks: path and bytes.
std::vector<std::pair<std::string, std::string>> files_below(const stdfs::path& root) {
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
    const auto before = files_below(vault.root());
    for (const Reader& reader : input.readers) {
      std::string command;
      for (const std::string& arg : reader.args) command += arg + " ";
      SCOPED_TRACE(input.file + ": " + command);
      const RunResult r = vault.run(reader.args, with_secrets());
      EXPECT_EQ(r.status, reader.status) << r.err;
      EXPECT_NE(r.err.find(reader.err_has), std::string::npos) << r.err;
      EXPECT_NE(r.out.find(reader.out_has), std::string::npos) << r.out;
      EXPECT_EQ(files_below(vault.root()), before);
    }
  }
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
