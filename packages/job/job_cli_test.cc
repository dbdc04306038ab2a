/*
 * Tests the job command end to end. Each test builds a TempVault with project "p" holding a
 * two-person tree, runs job subcommands through the harness, reads the --json output, and checks
 * the files left in the project. The cases cover the portal run order and counts, portal lists and
 * task caps, failure statuses together with what stays written, and each export kind including the
 * concierge passphrase sources. A final test calls export_deliverable directly to check its own
 * trimming and lowercasing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/json.h"
#include "common/testing/harness.h"
#include "job/job.h"

namespace mirn::job {
namespace {

using testing::RunResult;
using testing::TempVault;
namespace stdfs = std::filesystem;

// Two people with a place each: fs, antenati and ancestry tasks for both.
constexpr const char* kTree =
    "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n1 CHAR UTF-8\n"
    "0 @I1@ INDI\n1 NAME Marco /Rossi/\n1 BIRT\n2 DATE 4 MAR 1908\n2 PLAC Bagnoli Irpino, Avellino\n"
    "0 @I2@ INDI\n1 NAME Giuseppe /Rossi/\n1 BIRT\n2 DATE 1876\n2 PLAC Padula, Salerno\n"
    "0 TRLR\n";

std::vector<std::string> portals_of(const Json& results) {
  std::vector<std::string> out;
  for (const Json& r : results) out.push_back(r["portal"].get<std::string>());
  return out;
}

class JobCli : public ::testing::Test {
 protected:
  TempVault vault;
  void SetUp() override {
    vault.create_project("p");
    // Written in binary mode so the tree's line ends stay LF and the later byte comparisons hold.
    std::ofstream(project() / "gedcom/truth.ged", std::ios::binary) << kTree;
  }
  stdfs::path project() const { return vault.project("p"); }
  // Prepends "job" so that each test passes only the subcommand and its options.
  RunResult job(std::vector<std::string> args, const testing::RunOptions& options = {}) const {
    args.insert(args.begin(), "job");
    return vault.run(args, options);
  }
  // The --json result after the four summary lines.
  static Json result_of(const RunResult& r) {
    // The JSON starts at the first '{', because none of the four summary lines contains one.
    const std::size_t brace = r.out.find('{');
    return brace == std::string::npos ? Json() : json::parse(r.out.substr(brace));
  }
  std::size_t packets_in() const {
    std::size_t n = 0;
    // Counts only .json files, and assumes inbox/evidence exists.
    for (const auto& e : stdfs::directory_iterator(project() / "inbox/evidence")) n += e.path().extension() == ".json";
    return n;
  }
  std::size_t files_in(const std::string& rel) const {
    const stdfs::path dir = project() / rel;
    if (!stdfs::is_directory(dir)) return 0;
    // Counts every entry, and returns 0 when the directory is missing.
    return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()));
  }
};

TEST_F(JobCli, RunsEachPortalOnceAndAntenatiPerTaskThenStops) {
  // A proposal made earlier is counted, and the job makes none of its own.
  ASSERT_EQ(vault.run({"truth", "propose-person", "--project", "p", "--name", "Rosa Esposito"}).status, 0);
  const std::size_t proposals = files_in("proposals");
  ASSERT_EQ(packets_in(), 1u);  // the typed person's own packet
  const std::string tree = testing::read_file(project() / "gedcom/truth.ged");

  const RunResult r = job({"run", "--project", "p", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = testing::lines_of(r.out);
  ASSERT_GE(lines.size(), 4u);
  // tasks=6 is two people times three portals. packets=5 is the earlier packet plus four portal
  // runs (fs, antenati, ancestry, antenati). pending=1 is the earlier proposal, since the job adds
  // none.
  EXPECT_EQ(lines[0], "job run: project=p subjects=0 tasks=6 packets=5 pending=1 (auto_approve=false)");
  EXPECT_EQ(lines[1], "  next: Review evidence on Approve (mirn truth review / desktop Approve)");
  EXPECT_EQ(lines[2], "  next: Approve matches only: mirn truth approve <proposal_id> (human gate)");
  EXPECT_EQ(lines[3], "  next: Export: mirn job export --project \u2026 --kind share|ai|concierge");

  const Json result = result_of(r);
  EXPECT_EQ(testing::keys_of(result),
            (std::vector<std::string>{"project_id", "auto_approve", "find_plan", "find_md", "subjects", "tasks_planned",
                                      "portal_results", "evidence_packets", "pending_proposals", "next"}));
  EXPECT_EQ(result["auto_approve"], false);
  EXPECT_EQ(result["find_plan"], (project() / "playbook/find-plan.json").string());
  EXPECT_EQ(result["find_md"], (project() / "playbook/FIND.md").string());
  EXPECT_TRUE(stdfs::is_regular_file(project() / "playbook/FIND.md"));
  // fs and ancestry run once each, and antenati once per person, in planner order.
  EXPECT_EQ(portals_of(result["portal_results"]), (std::vector<std::string>{"fs", "antenati", "ancestry", "antenati"}));
  for (const Json& run : result["portal_results"]) {
    EXPECT_EQ(testing::keys_of(run)[0], "portal");
    EXPECT_TRUE(stdfs::is_regular_file(run["packet_path"].get<std::string>())) << run.dump();
  }
  EXPECT_EQ(result["evidence_packets"], 5);
  EXPECT_EQ(result["pending_proposals"], 1);
  // Seven entries: six task files plus the task manifest.
  EXPECT_EQ(files_in("playbook/tasks"), 7u);  // six tasks and the manifest
  EXPECT_EQ(files_in("proposals"), proposals);
  // The tree is byte for byte unchanged, so the job wrote nothing to it.
  EXPECT_EQ(testing::read_file(project() / "gedcom/truth.ged"), tree);
}

TEST_F(JobCli, PortalListsAndTaskCaps) {
  struct Case {
    std::vector<std::string> args;
    std::size_t tasks;
    std::vector<std::string> runs;
  };
  const std::vector<std::string> all = {"fs", "antenati", "ancestry", "antenati"};
  // "foo" gives 8 tasks: four portals, htr included, times two people. Runs add packets across
  // cases, which is why the evidence count below is compared with the directory rather than a
  // fixed number.
  const Case cases[] = {
      {{"--portals", ""}, 6, all},
      {{"--portals", " , ,,"}, 6, all},
      {{"--portals", " ancestry , fs "}, 4, {"fs", "ancestry"}},
      // The planner takes an unknown name as every portal, htr included;
      // htr tasks run nothing.
      {{"--portals", "foo"}, 8, all},
      {{"--portals", "htr"}, 2, {}},
      {{"--max-tasks", "2"}, 2, {"fs", "antenati"}},
      {{"--max-tasks", "0"}, 6, all},
      {{"--max-tasks", "-1"}, 6, all},
      {{"--max-tasks", " 3 "}, 3, {"fs", "antenati", "ancestry"}},
      {{"--max-tasks", "+3"}, 3, {"fs", "antenati", "ancestry"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"run", "--project", "p", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = job(args);
    // c.args[1] is the option's value, which names the failing case in the message.
    ASSERT_EQ(r.status, 0) << c.args[1] << ": " << r.err;
    const Json result = result_of(r);
    EXPECT_EQ(result["tasks_planned"], c.tasks) << c.args[1];
    EXPECT_EQ(portals_of(result["portal_results"]), c.runs) << c.args[1];
    // The counts come from the inbox, whatever ran this time.
    EXPECT_EQ(result["evidence_packets"], packets_in()) << c.args[1];
  }
}

TEST_F(JobCli, FailuresSayErrorAndKeepWhatWasWritten) {
  // Live state-archive mode without an address fails at the first antenati
  // task, after the fs run stored its packet.
  RunResult r =
      job({"run", "--project", "p", "--antenati-mode", "live"}, {.env = {{"MIRN_ANTENATI_LIVE_STUB", std::nullopt}}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: live mode requires --image-url")) << r.err;
  EXPECT_TRUE(r.out.empty());
  // The one entry is the fs packet. The first antenati task threw before writing anything, and the
  // find plan written earlier remains.
  EXPECT_EQ(files_in("inbox/evidence"), 1u);
  EXPECT_TRUE(stdfs::is_regular_file(project() / "playbook/find-plan.json"));

  // With the stub the same run goes through.
  r = job({"run", "--project", "p", "--antenati-mode", "live"}, {.env = {{"MIRN_ANTENATI_LIVE_STUB", "1"}}});
  EXPECT_EQ(r.status, 0) << r.err;

  // A packet whose packet_id is a number instead of a string is placed in the inbox; the next run
  // then exits with status 1.
  std::ofstream(project() / "inbox/evidence/ep_broken.json") << "{\"packet_id\": 1}";
  r = job({"run", "--project", "p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Status 2 is used for parser rejections (an inexact choice or a non-integer), and status 1 for
  // failures while running, including the project name "a/b".
  const Case cases[] = {
      {{"run", "--project", "missing"}, 1, "error: project not found: missing\n"},
      {{"export", "--project", "missing"}, 1, "error: project not found: missing\n"},
      {{"run", "--project", "a/b"}, 1, ""},
      {{"export", "--project", "p", "--kind", "Share"}, 2, ""},
      {{"run", "--project", "p", "--antenati-mode", "LIVE"}, 2, ""},
      {{"run", "--project", "p", "--max-tasks", "two"}, 2, ""},
  };
  for (const Case& c : cases) {
    r = job(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    if (c.status == 1) {
      EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
    }
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

TEST_F(JobCli, ExportsTheSiteAndASealedBundle) {
  RunResult r = job({"export", "--project", "p", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dist = (project() / "share/dist").string();
  const Json share{{"kind", "share"}, {"dist", dist}, {"mode", "family"}};
  // The whole output is exact: the one-line form, a newline, then the pretty form.
  EXPECT_EQ(r.out, "job export: " + json::line(share) + "\n" + json::pretty(share) + "\n");
  EXPECT_TRUE(stdfs::is_regular_file(project() / "share/dist/index.html"));

  r = job({"export", "--project", "p", "--kind", " AI ", "--json"});
  // The parser's exact choices reject " AI " before export_deliverable's trimming can apply.
  ASSERT_EQ(r.status, 2) << r.err;  // the parser's choices are exact
  r = job({"export", "--project", "p", "--kind", "ai", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Skipping the first line leaves only the pretty JSON.
  const Json pack = json::parse(r.out.substr(r.out.find('\n') + 1));
  EXPECT_EQ(testing::keys_of(pack), (std::vector<std::string>{"kind", "path"}));
  EXPECT_TRUE(testing::read_file(pack["path"].get<std::string>()).starts_with("# Mirn AI context pack\n"));

  // The bundle's passphrase: the option, else a line of standard input when
  // asked to read it there; never a prompt.
  const std::string needs = "error: concierge export requires --passphrase\n";
  // Without MIRN_PASSPHRASE_STDIN, standard input is never read, so the export is refused.
  r = job({"export", "--project", "p", "--kind", "concierge"}, {.stdin_data = "ignored\n"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, needs);
  r = job({"export", "--project", "p", "--kind", "concierge"},
          {.env = {{"MIRN_PASSPHRASE_STDIN", "1"}}, .stdin_data = "\n"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, needs);
  r = job({"export", "--project", "p", "--kind", "concierge", "--json"},
          {.env = {{"MIRN_PASSPHRASE_STDIN", "1"}}, .stdin_data = "bundle words\n"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json bundle = json::parse(r.out.substr(r.out.find('\n') + 1));
  EXPECT_EQ(bundle["kind"], "concierge");
  const std::string path = bundle["result"]["bundle_path"].get<std::string>();
  // The bundle is written to the vault root, not inside the project.
  EXPECT_EQ(stdfs::path(path).parent_path(), vault.root());
  // The passphrase read from stdin never appears in the output.
  EXPECT_EQ(r.out.find("bundle words"), std::string::npos);
  // Importing with the same passphrase reproduces the tree exactly, which shows the bundle
  // round-trips.
  r = vault.run({"concierge", "import", "--bundle", path, "--project", "copy"},
                {.env = {{"MIRN_PASSPHRASE_STDIN", "1"}}, .stdin_data = "bundle words\n"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::read_file(vault.project("copy") / "gedcom/truth.ged"), kTree);

  // The option works too, with the warning that others can read it.
  r = job({"export", "--project", "p", "--kind", "concierge", "--passphrase", "other words"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The warning on stderr names the option, since its value is visible to other local users.
  EXPECT_NE(r.err.find("--passphrase"), std::string::npos) << r.err;

  // A share export without a tree fails with the site build's message.
  stdfs::remove(project() / "gedcom/truth.ged");
  r = job({"export", "--project", "p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
}

// Calling export_deliverable directly bypasses the parser's choices, so its own normalization is
// visible: "Ai\t" becomes "ai", and " Pdf " is reported as 'pdf'.
TEST(JobExport, KindIsTrimmedAndLowerCasedInProcess) {
  TempVault vault;
  vault.create_project("p");
  const Vault handle = vault.handle();
  const Project project = handle.project("p");
  EXPECT_EQ(export_deliverable(project, " SHARE ")["kind"], "share");
  EXPECT_EQ(export_deliverable(project, "Ai\t")["kind"], "ai");
  EXPECT_EQ(testing::failure_of([&] { export_deliverable(project, " Pdf "); }),
            "unknown export kind 'pdf'; expected share|ai|concierge");
  // The default passphrase is empty, so concierge is refused here.
  EXPECT_EQ(testing::failure_of([&] { export_deliverable(project, "concierge"); }),
            "concierge export requires --passphrase");
}

}  // namespace
}  // namespace mirn::job
