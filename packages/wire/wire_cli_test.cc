/*
 * Drives `wire demo` against temporary vaults and checks its observable contract: the summary
 * line, the printed and stored reports, which packets were approved, that neither the passphrase
 * nor the full synthetic number lands in any vault file, and that the fixtures stay
 * byte-identical. Other cases pin refusals that write nothing, the vault-root rule, reset
 * accepting only demo-made or empty folders, and each step of the fixture search. snapshot is the
 * shared tool: two equal snapshots mean a folder was left exactly as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/json.h"
#include "common/testing/harness.h"
#include "wire/golden.h"

namespace mirn::wire {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::TempVault;
namespace stdfs = std::filesystem;

// Points at the source tree's own fixtures, so the tests can prove that a run leaves them
// unchanged.
const stdfs::path kFixtures = stdfs::path(MIRN_SOURCE_DIR) / "fixtures/rossi";

// Every file below a folder with its bytes (links by their target), to show
// that a run left it exactly as it was.
std::map<std::string, std::string> snapshot(const stdfs::path& root) {
  std::map<std::string, std::string> files;
  // symlink_status makes a root that is itself a link count as present; a missing root gives an
  // empty map.
  if (!stdfs::exists(stdfs::symlink_status(root))) return files;
  // The iterator does not follow links to folders, so a linked folder is recorded by its target
  // and its contents are not walked.
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string rel = stdfs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      files[rel] = "-> " + stdfs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      files[rel] = testing::read_file(it->path());
    } else {
      // Folders get a trailing slash and no bytes, so adding or removing a folder also changes the
      // snapshot.
      files[rel + "/"] = "";
    }
  }
  return files;
}

Json printed_report(const RunResult& r) {
  // The report is everything from the first brace on, after the summary line.
  const std::size_t brace = r.out.find('{');
  EXPECT_NE(brace, std::string::npos) << r.out;
  return brace == std::string::npos ? Json() : json::parse(r.out.substr(brace));
}

class WireDemo : public ::testing::Test {
 protected:
  TempVault vault;
  RunResult demo(std::vector<std::string> extra = {}, const testing::RunOptions& options = {}) const {
    std::vector<std::string> args = {"wire", "demo"};
    args.insert(args.end(), extra.begin(), extra.end());
    return vault.run(args, options);
  }
};

TEST_F(WireDemo, WalksTheGoldenPathAndReportsIt) {
  const auto fixtures_before = snapshot(kFixtures);
  // --auto-approve with the default limit of 2, and --json for the printed report.
  const RunResult r = demo({"--auto-approve", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const stdfs::path project = vault.project("rossi-demo");
  const std::string dist = (project / "share/dist").string();
  EXPECT_EQ(testing::lines_of(r.out)[0],
            "wire demo OK project=rossi-demo cassettes=4 approved=2 audit_ok=True share=" + dist);

  const Json printed = printed_report(r);
  const std::vector<std::string> keys = {
      "project_id",       "vault_root",         "intake_items",      "secret_id",  "strip_outbound_sample",
      "cassette_packets", "approved_proposals", "pending_proposals", "share_dist", "audit_ok",
      "audit_events"};
  std::vector<std::string> with_path = keys;
  with_path.push_back("report_path");
  // The printed report has report_path last; the stored file has the same members without it.
  EXPECT_EQ(testing::keys_of(printed), with_path);
  const stdfs::path report_file = project / "share/golden_path_report.json";
  EXPECT_EQ(printed["report_path"], report_file.string());
  const std::string stored = testing::read_file(report_file);
  const Json report = json::parse(stored);
  EXPECT_EQ(testing::keys_of(report), keys);
  EXPECT_EQ(stored, json::pretty(report) + "\n");
  // Every stored byte is ASCII, so the strip sample's bracket characters must be escaped in the
  // file.
  EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));

  EXPECT_EQ(report["project_id"], "rossi-demo");
  EXPECT_EQ(report["vault_root"], vault.root().string());
  EXPECT_EQ(report["intake_items"], 4);
  EXPECT_EQ(report["cassette_packets"], 4);
  EXPECT_EQ(report["pending_proposals"], 0);
  EXPECT_EQ(report["share_dist"], dist);
  EXPECT_EQ(report["audit_ok"], true);
  const std::string secret = report["secret_id"].get<std::string>();
  // Strip swaps the full number for a token that names the secret and keeps only the last four
  // digits.
  EXPECT_EQ(report["strip_outbound_sample"],
            "Applicant SSN is \u27e6SSN:" + secret + ":last4=1234\u27e7 for Marco Rossi.");

  // The approvals are those of the first two packet files in name order.
  std::vector<std::string> packets;
  for (const auto& entry : stdfs::directory_iterator(project / "inbox/evidence")) {
    if (entry.path().extension() == ".json") packets.push_back(entry.path().stem().string());
  }
  // Sorted by name, the prefixes come out anc, ant, fs, mock, and the two approvals must match the
  // first two in that order.
  std::sort(packets.begin(), packets.end());
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_TRUE(packets[0].starts_with("ep_anc_") && packets[1].starts_with("ep_ant_") &&
              packets[2].starts_with("ep_fs_") && packets[3].starts_with("ep_mock_"))
      << testing::read_file(report_file);
  ASSERT_EQ(report["approved_proposals"].size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string id = report["approved_proposals"][i].get<std::string>();
    const Json proposal = json::parse(testing::read_file(project / "proposals" / (id + ".json")));
    EXPECT_EQ(proposal["status"], "approved") << id;
    EXPECT_EQ(proposal["approved_by"], APPROVER) << id;
    // Each approved proposal names the packet it came from.
    EXPECT_NE(proposal.dump().find(packets[i]), std::string::npos) << proposal.dump();
  }
  const std::string tree = testing::read_file(project / "gedcom/truth.ged");
  // Approval writes into the truth tree, with a note naming the evidence packet.
  EXPECT_NE(tree.find("from evidence " + packets[0]), std::string::npos);
  EXPECT_NE(tree.find("from evidence " + packets[1]), std::string::npos);

  const Json marker = json::parse(testing::read_file(project / MARKER_REL));
  // The marker holds exactly these two members, in this order.
  EXPECT_EQ(testing::keys_of(marker), (std::vector<std::string>{"project_id", "created"}));
  EXPECT_EQ(marker["project_id"], "rossi-demo");

  // The passphrase seals the secret and is written nowhere, the full number
  // reaches no file outside the sealed envelope, and the fixtures are as
  // they were: the act image was read from a private copy.
  const std::string phrase(default_passphrase());
  // The scan covers the whole vault root, so a copy of either string in any file would fail here.
  for (const auto& [rel, bytes] : snapshot(vault.root())) {
    EXPECT_EQ(bytes.find(phrase), std::string::npos) << rel;
    EXPECT_EQ(bytes.find(SYNTHETIC_SSN), std::string::npos) << rel;
  }
  EXPECT_EQ(r.out.find(phrase), std::string::npos);
  EXPECT_EQ(snapshot(kFixtures), fixtures_before);
}

// Pins the shape of the build's passphrase without its words: 33 characters, with five single
// hyphens between six runs of lower-case letters.
TEST(WirePassphrase, IsSixLowerCaseWordsOf33Characters) {
  const std::string phrase(default_passphrase());
  EXPECT_EQ(phrase.size(), 33u);
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), '-'), 5);
  EXPECT_TRUE(std::all_of(phrase.begin(), phrase.end(), [](char c) { return c == '-' || (c >= 'a' && c <= 'z'); }));
  EXPECT_FALSE(phrase.starts_with('-') || phrase.ends_with('-') || phrase.find("--") != std::string::npos);
}

TEST_F(WireDemo, RefusesBadInputBeforeWritingAnything) {
  TempDir outside;
  // Makes a link inside the vault that points outside it, used by the last case.
  stdfs::create_directory_symlink(outside.path(), vault.root() / "away");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Cases two and three fail on the approval rule because the default limit is 2; the two bad
  // project ids leave err empty, so only the error: prefix is checked; the link case must fail as
  // an escape.
  const Case cases[] = {
      {{"--auto-approve", "--approve-limit", "-1"}, "error: approve_limit must be non-negative\n"},
      {{}, "error: approve_limit > 0 requires explicit auto_approve=True\n"},
      {{"--approve-limit", "1"}, "error: approve_limit > 0 requires explicit auto_approve=True\n"},
      {{"--project", "../x", "--approve-limit", "0"}, ""},
      {{"--project", "", "--approve-limit", "0"}, ""},
      {{"--project", "away", "--approve-limit", "0"}, "error: project path escapes vault root: 'away'\n"},
  };
  const auto before = snapshot(vault.root());
  for (const Case& c : cases) {
    const RunResult r = demo(c.args);
    // Status 1 for every case, from the command's any-kind failure handling.
    EXPECT_EQ(r.status, 1) << c.args.back() << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // Neither the vault nor the link's target gained anything.
  EXPECT_EQ(snapshot(vault.root()), before);
  EXPECT_TRUE(stdfs::is_empty(outside.path()));
}

TEST(WireDemoVaultRoot, UnsetIsRefusedAndEmptyMeansTheDefault) {
  TempDir home;
  testing::RunOptions unset{.env = {{"HOME", home.path().string()}}};
  // Without --vault-root or MIRN_VAULT_ROOT the run is refused before it writes anything.
  RunResult r = testing::run_mirn({"wire", "demo", "--approve-limit", "0"}, unset);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: vault_root or MIRN_VAULT_ROOT required\n");
  // Present but empty: the default root in the home folder.
  testing::RunOptions empty{.env = {{"HOME", home.path().string()}, {"MIRN_VAULT_ROOT", ""}}};
  r = testing::run_mirn({"wire", "demo", "--approve-limit", "0"}, empty);
  ASSERT_EQ(r.status, 0) << r.err;
  // An empty variable leads to the MirnVault folder under HOME.
  EXPECT_TRUE(stdfs::is_regular_file(home.path() / "MirnVault/rossi-demo/share/golden_path_report.json"));
}

TEST_F(WireDemo, WithoutApprovalsOrWithMoreThanThePacketsHeld) {
  // With a limit of 0 no proposal is made, so none is pending either.
  RunResult r = demo({"--approve-limit", "0", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  Json report = printed_report(r);
  EXPECT_EQ(report["approved_proposals"], Json::array());
  EXPECT_EQ(report["pending_proposals"], 0);
  EXPECT_NE(r.out.find(" approved=0 "), std::string::npos);

  // --reset is needed because the first run made the project; a limit of 9 with 4 packets approves
  // all 4.
  r = demo({"--reset", "--auto-approve", "--approve-limit", "9", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  report = printed_report(r);
  EXPECT_EQ(report["approved_proposals"].size(), 4u);
  EXPECT_EQ(report["pending_proposals"], 0);
}

TEST_F(WireDemo, ASecondRunNeedsResetAndResetTouchesOnlyDemoProjects) {
  ASSERT_EQ(demo({"--auto-approve"}).status, 0);
  const stdfs::path project = vault.project("rossi-demo");
  const auto before = snapshot(vault.root());
  RunResult r = demo({"--auto-approve"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: project already exists: rossi-demo; pass reset=True to replace it\n");
  // The refused second run changed nothing.
  EXPECT_EQ(snapshot(vault.root()), before);

  const std::string old_secret = json::parse(testing::read_file(project / REPORT_REL))["secret_id"];
  r = demo({"--auto-approve", "--reset"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Reset builds a fresh project, so the secret gets a new id.
  EXPECT_NE(json::parse(testing::read_file(project / REPORT_REL))["secret_id"], old_secret);

  // A run that stopped half-way left its marker, so reset recovers it; an
  // empty folder is taken too.
  stdfs::remove_all(project);
  stdfs::create_directories(project / "ops");
  stdfs::copy_file(kFixtures / "family.ged", project / "half-written.ged");
  // The marker's content is not checked: {} is enough for reset to accept the folder.
  std::ofstream(project / MARKER_REL) << "{}\n";
  EXPECT_EQ(demo({"--approve-limit", "0", "--reset"}).status, 0);
  stdfs::create_directory(vault.root() / "empty");
  // An empty folder is accepted without a marker.
  EXPECT_EQ(demo({"--project", "empty", "--approve-limit", "0", "--reset"}).status, 0);

  // A project the demo did not make, and a link to a demo project, are
  // never deleted.
  vault.create_project("real");
  // The link targets the demo project, which holds a marker, yet it is still refused: a link is
  // not taken as the project folder.
  stdfs::create_directory_symlink(project, vault.root() / "linked");
  const auto kept = snapshot(vault.root());
  for (const std::string id : {"real", "linked"}) {
    r = demo({"--project", id, "--approve-limit", "0", "--reset"});
    EXPECT_EQ(r.status, 1) << id;
    EXPECT_EQ(r.err, "error: project already exists: " + id + "; not a demo project, refusing reset\n");
  }
  // Neither refusal deleted anything, the link's target included.
  EXPECT_EQ(snapshot(vault.root()), kept);
}

TEST_F(WireDemo, ReadsFixturesFromACheckoutCopyAndLeavesThemAsTheyWere) {
  TempDir checkout;
  stdfs::create_directories(checkout.path() / "fixtures");
  stdfs::copy(kFixtures, checkout.path() / "fixtures/rossi");
  for (const auto& entry : stdfs::directory_iterator(checkout.path() / "fixtures/rossi")) {
    // The files become read-only and the folder readable and enterable only, so any write into the
    // fixtures would fail.
    stdfs::permissions(entry.path(), stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
  }
  stdfs::permissions(checkout.path() / "fixtures/rossi", stdfs::perms::owner_read | stdfs::perms::owner_exec);
  const auto before = snapshot(checkout.path());
  const RunResult r = demo({"--approve-limit", "0"}, {.env = {{"MIRN_REPO_ROOT", checkout.path().string()}}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(snapshot(checkout.path()), before);
  // Owner write access comes back so the temporary folder can be removed.
  stdfs::permissions(checkout.path() / "fixtures/rossi", stdfs::perms::owner_all);

  // Without fixtures there, the search goes on to the checkout of the program.
  TempDir bare;
  EXPECT_EQ(
      demo({"--project", "other", "--approve-limit", "0"}, {.env = {{"MIRN_REPO_ROOT", bare.path().string()}}}).status,
      0);
}

TEST_F(WireDemo, AProgramFarFromAnyCheckoutFindsNoFixtures) {
  TempDir elsewhere;
  // The binary is copied into elsewhere/bin and run from elsewhere: no folder above it is a
  // checkout, the working folder is not one, and elsewhere/share/mirn does not exist.
  const stdfs::path copy = elsewhere.path() / "bin/mirn";
  stdfs::create_directories(copy.parent_path());
  stdfs::copy_file(testing::mirn_binary(), copy);
  stdfs::permissions(copy, stdfs::perms::owner_all);
  const RunResult r = testing::run_binary(
      copy, {"--vault-root", vault.root().string(), "wire", "demo", "--approve-limit", "0"}, {.cwd = elsewhere.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: fixtures/rossi not found \u2014 run from mirn checkout or set MIRN_REPO_ROOT\n");
  // Fixtures are looked up before anything is written, so the vault stays empty.
  EXPECT_TRUE(stdfs::is_empty(vault.root()));
}

}  // namespace
}  // namespace mirn::wire
