/*
 * Tests the concierge destroy path both through the command line and by direct calls. The confirm
 * token must match exactly, and the receipt is written before anything is shredded. Files reached
 * through a symlink or a hard link outside the project must keep their bytes, and a receipt name
 * already taken must stop the run. The file also checks shred_file's write counts, the destroy
 * checklist's shell quoting and output path, and the order in which the retention template's
 * placeholders are filled. Most tests run commands against a TempVault and read its receipts
 * folder through the helper below.
 */
#include "concierge/destroy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/clock.h"
#include "common/fs.h"
#include "common/json.h"
#include "common/project.h"
#include "common/testing/harness.h"
#include "concierge/retention.h"

namespace mirn::concierge {
namespace {

namespace sfs = std::filesystem;
using ::mirn::testing::lines_of;
using ::mirn::testing::read_file;
using ::mirn::testing::RunResult;
using ::mirn::testing::TempDir;
using ::mirn::testing::TempVault;

// Returns an empty list when the receipts folder does not exist, so a test can assert that no
// receipt was written without the directory iterator failing.
std::vector<sfs::path> receipts(const TempVault& v) {
  std::vector<sfs::path> out;
  if (sfs::exists(v.root() / ".destroy-receipts"))
    for (const auto& e : sfs::directory_iterator(v.root() / ".destroy-receipts")) out.push_back(e.path());
  return out;
}

TEST(Destroy, WritesTheReceiptThenShredsWithoutFollowingLinks) {
  TempVault v;
  v.create_project("rossi");
  TempDir outside;
  // The setup covers each case the shredder treats apart: a symlink leading outside, a hard link
  // whose other name lives outside, a file larger than one 65,536-byte write, and a read-only file
  // inside a folder without write permission.
  const auto kept = outside.write("kept.txt", "outside bytes");
  const auto linked = outside.write("linked.txt", "hard-linked bytes");
  const sfs::path p = v.project("rossi");
  v.dir().write("rossi/raw/big.bin", std::string(100000, 'b'));
  sfs::create_symlink(kept, p / "raw/to-outside");
  sfs::create_hard_link(linked, p / "raw/hard");
  v.dir().write("rossi/locked/ro.txt", "read only");
  ::chmod((p / "locked/ro.txt").c_str(), 0400);
  ::chmod((p / "locked").c_str(), 0500);
  // An open descriptor sees what the shredder wrote before the name went.
  const int watch = ::open((p / "raw/big.bin").c_str(), O_RDONLY);

  // A lower-case token fails with status 1 and leaves no receipt. This shows the comparison is
  // exact and that the refusal comes before the receipt is written.
  const RunResult lower = v.run({"concierge", "destroy", "--project", "rossi", "--confirm", "destroy"});
  EXPECT_EQ(lower.status, 1);
  EXPECT_EQ(lower.err, "refusing destroy: pass --confirm DESTROY\n");
  EXPECT_TRUE(receipts(v).empty());

  const RunResult r =
      v.run({"concierge", "destroy", "--project", "rossi", "--confirm", "DESTROY", "--operator", "ann", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --json the first output line is still the plain summary; the JSON object is parsed from
  // the first '{' further down.
  EXPECT_EQ(lines_of(r.out)[0], "destroyed project=rossi path=" + p.string());
  EXPECT_FALSE(sfs::exists(p));
  EXPECT_EQ(read_file(kept), "outside bytes");
  EXPECT_EQ(read_file(linked), "hard-linked bytes");
  // The descriptor opened before the run still reaches the unlinked file. If its 100,000 bytes are
  // no longer all 'b', the content was overwritten and not only unlinked.
  std::string seen(100000, '\0');
  EXPECT_EQ(::pread(watch, seen.data(), seen.size(), 0), 100000);
  EXPECT_NE(seen, std::string(100000, 'b'));
  ::close(watch);

  ASSERT_EQ(receipts(v).size(), 1u);
  const sfs::path receipt = receipts(v)[0];
  // The receipt name is the project id, a UTC timestamp down to microseconds, and ".jsonl".
  EXPECT_TRUE(std::regex_match(receipt.filename().string(), std::regex(R"(rossi-\d{8}T\d{6}\.\d{6}Z\.jsonl)")))
      << receipt;
  const std::string line = read_file(receipt);
  // The receipt must be exactly one compact JSON line ending in a newline.
  EXPECT_EQ(lines_of(line).size(), 1u);
  EXPECT_TRUE(line.ends_with("}\n"));
  const Json j = json::parse(line);
  EXPECT_EQ(json::compact(j) + "\n", line);
  EXPECT_EQ(j["actor"], "ann");
  EXPECT_EQ(j["confirm"], "DESTROY");
  EXPECT_EQ(j["event"], "concierge.destroy");
  const Json result = json::parse(r.out.substr(r.out.find('{')));
  EXPECT_EQ(result["receipt_path"], receipt.string());
  EXPECT_EQ(result["destroyed"], true);

  // The second run fails at the project lookup, because the project folder itself is gone.
  const RunResult again = v.run({"concierge", "destroy", "--project", "rossi", "--confirm", "DESTROY"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "project not found: rossi\n");
}

TEST(Destroy, ATakenReceiptNameStopsBeforeAnythingIsShredded) {
  TempVault v;
  v.create_project("rossi");
  // The fixed clock makes the receipt name predictable, so a file with that exact name can be
  // placed first.
  const clock::FixedClock at(1772356502, 42);
  const Vault vault(v.root(), fs::Env::posix(), at);
  const sfs::path taken = v.root() / ".destroy-receipts/rossi-20260301T091502.000042Z.jsonl";
  v.dir().write(".destroy-receipts/rossi-20260301T091502.000042Z.jsonl", "earlier\n");
  EXPECT_EQ(::mirn::testing::failure_of([&] { destroy_project(vault.project("rossi"), "DESTROY", "ann"); }),
            "destroy receipt already exists: " + taken.string());
  // The earlier receipt is untouched, vault.json still exists and the audit log is empty. The
  // receipt clash therefore stops the run before the audit event and before any shredding.
  EXPECT_EQ(read_file(taken), "earlier\n");
  EXPECT_TRUE(sfs::exists(v.project("rossi") / "vault.json"));
  EXPECT_EQ(read_file(v.project("rossi") / "audit/audit.log.jsonl"), "");

  // A clock with no microsecond part gives a different name, so this destroy goes through. Its
  // receipt holds the keys in the order shown and "ts" to the second with a +00:00 offset.
  const sfs::path receipt =
      destroy_project(Vault(v.root(), fs::Env::posix(), clock::FixedClock(1772356502)).project("rossi"), "DESTROY",
                      "ann")
          .receipt_path;
  EXPECT_EQ(read_file(receipt),
            "{\"actor\":\"ann\",\"confirm\":\"DESTROY\",\"event\":\"concierge.destroy\",\"project_id\":\"rossi\","
            "\"ts\":\"2026-03-01T09:15:02+00:00\"}\n");
}

// A project folder that is a link is refused before any receipt exists, and the real project it
// points to is left whole.
TEST(Destroy, RefusesAProjectFolderThatIsALink) {
  TempVault v;
  v.create_project("real");
  sfs::create_directory_symlink(v.project("real"), v.root() / "alias");
  const RunResult r = v.run({"concierge", "destroy", "--project", "alias", "--confirm", "DESTROY"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "refusing destroy: project folder is a symbolic link: " + (v.root() / "alias").string() + "\n");
  EXPECT_TRUE(sfs::exists(v.project("real") / "vault.json"));
  EXPECT_TRUE(receipts(v).empty());
}

TEST(Destroy, ShredsInChunksAndLeavesWhatIsNotAFile) {
  TempDir dir;
  EXPECT_EQ(shred_file(dir.write("big", std::string(100000, 'x'))), 2u);  // 65,536 and 34,464 bytes
  EXPECT_FALSE(sfs::exists(dir.path() / "big"));
  // An empty file takes no writes but is still removed.
  EXPECT_EQ(shred_file(dir.write("empty", "")), 0u);
  EXPECT_FALSE(sfs::exists(dir.path() / "empty"));
  // Two passes over 3 bytes give two writes, one per pass.
  EXPECT_EQ(shred_file(dir.write("twice", "abc"), 2), 2u);
  const auto target = dir.write("target", "keep");
  sfs::create_symlink(target, dir.path() / "link");
  // A symlink takes no writes, and its target keeps its content.
  EXPECT_EQ(shred_file(dir.path() / "link"), 0u);
  EXPECT_EQ(read_file(target), "keep");
  shred_tree(dir.path() / "missing");  // nothing to do
}

TEST(Checklist, QuotesOnlyWhatAShellWouldReadAndWritesWhereAsked) {
  // A word made only of these characters is left bare. Any other word is wrapped in single quotes,
  // and an embedded quote becomes '\''.
  EXPECT_EQ(shell_word("/Users/ann/MirnVault"), "/Users/ann/MirnVault");
  EXPECT_EQ(shell_word("a-b_c.d:e=f@g%h+i,j"), "a-b_c.d:e=f@g%h+i,j");
  EXPECT_EQ(shell_word("it's mine"), "'it'\\''s mine'");
  EXPECT_EQ(shell_word("$(rm -rf ~)"), "'$(rm -rf ~)'");
  EXPECT_EQ(shell_word(""), "''");

  TempVault v;
  TempDir cwd;
  // An id full of shell characters is accepted for the checklist, since only path segments are
  // refused. The file name is the id plus "-DESTROY-CHECKLIST.md", written in the working
  // directory.
  const RunResult r = v.run({"concierge", "destroy-checklist", "--project", "x; rm -rf ~"}, {.cwd = cwd.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const sfs::path written = cwd.path() / "x; rm -rf ~-DESTROY-CHECKLIST.md";
  EXPECT_EQ(r.out, "wrote destroy checklist \u2192 " + written.string() + "\n");
  const std::string text = read_file(written);
  EXPECT_TRUE(text.ends_with("vault\n"));
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "# Concierge destroy checklist");
  EXPECT_EQ(lines[2], "**project_id:** `x; rm -rf ~`");
  EXPECT_EQ(lines[17], "export MIRN_VAULT_ROOT=" + v.root().string());
  // In the command line the checklist prints, the id is quoted with shell_word.
  EXPECT_EQ(lines[18], "mirn concierge destroy --project 'x; rm -rf ~' --confirm DESTROY");
  EXPECT_EQ(lines[23], "`" + v.root().string() + "/.destroy-receipts/` are written **before** shredding.");
  EXPECT_EQ(lines[29], "- [ ] No leftover plaintext extracts outside the vault");

  // An id containing a path segment is rejected with status 1 before anything is written.
  const RunResult bad = v.run({"concierge", "destroy-checklist", "--project", "../x"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "error: invalid project_id (path segments not allowed): '../x'\n");
}

TEST(Retention, TemplateHoldsEveryPlaceholderAndIsFilledInOrder) {
  const std::string text = load_retention_template();
  for (const char* p : {"{{project_id}}", "{{packed_at}}", "{{destroy_by}}", "{{pack_method}}", "{{operator}}"})
    EXPECT_NE(text.find(p), std::string::npos) << p;
  const std::string filled =
      render_retention_md("{{project_id}}|{{packed_at}}|{{destroy_by}}|{{pack_method}}|{{operator}}", "{{operator}}",
                          {.destroy_by = "2026-06-01", .pack_method = "age", .operator_name = "ann", .packed_at = "T"},
                          clock::Clock::system());
  // The id is put in first, so a placeholder inside it is filled by the later steps.
  EXPECT_EQ(filled, "ann|T|2026-06-01|age|ann");
  const clock::FixedClock clock(1767225600);  // 2026-01-01 UTC
  // Empty options fall back to default_destroy_by for the clock, "pending" and "operator".
  const std::string defaults = render_retention_md("{{destroy_by}} {{pack_method}} {{operator}}", "p", {}, clock);
  EXPECT_EQ(defaults, default_destroy_by(clock) + " pending operator");
}

}  // namespace
}  // namespace mirn::concierge
