// Black-box tests of runs at once on one project: real engine processes
// started together, many times over. Whatever order the runs take, every
// update is kept and the audit chain verifies; a writer that cannot have the
// project in time says so and writes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/project.h"
#include "common/testing/harness.h"

namespace mirn {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempVault;
namespace stdfs = std::filesystem;

// Each race is repeated so that the processes get the chance to interleave in different orders.
constexpr int kTrials = 10;

// Waits are not what these tests are about: a slow machine must not fail them.
RunOptions patient(RunOptions options = {}) {
  // A long lock wait, so that runs queue behind one another rather than give up; the busy test
  // below overrides it with a short one.
  options.env["MIRN_LOCK_TIMEOUT"] = "600";
  // Supplies the passphrase to the secret commands through the environment.
  options.env["MIRN_PASSPHRASE"] = "pass phrase";
  return options;
}

std::string tree_of(const TempVault& v) { return testing::read_file(v.project("p") / "gedcom/truth.ged"); }

void write_proposal(const TempVault& v, const std::string& id, const std::string& xref, const Json& fact) {
  // A pending, unapproved proposal. Its evidence packet id is derived from its own id, e.g. prop_a
  // gives ep_prop_a, which reappears in the NOTE line of the approved fact.
  const Json proposal = {{"proposal_id", id},   {"xref", xref},
                         {"fact", fact},        {"evidence_packet_id", "ep_" + id},
                         {"status", "pending"}, {"approved_by", nullptr}};
  v.dir().write("p/proposals/" + id + ".json", json::pretty(proposal) + "\n");
}

Json proposal_of(const TempVault& v, const std::string& id) {
  return json::parse(testing::read_file(v.project("p") / "proposals" / (id + ".json")));
}

void expect_all_succeeded(const std::vector<RunResult>& results) {
  for (const RunResult& r : results) EXPECT_EQ(r.status, 0) << r.err;
}

// Two individuals, @I1@ and @I2@, so the two approvals add facts to different people in the same
// file.
const std::string kTwoPeople = "0 HEAD\n0 @I1@ INDI\n1 NAME Ada /Neri/\n0 @I2@ INDI\n1 NAME Bruno /Neri/\n0 TRLR\n";

TEST(Concurrency, TwoApprovalsKeepBothFacts) {
  for (int trial = 0; trial < kTrials; ++trial) {
    TempVault v;
    v.create_project("p");
    v.dir().write("p/gedcom/truth.ged", kTwoPeople);
    write_proposal(v, "prop_a", "@I1@", {{"tag", "BIRT"}, {"date", "1900"}, {"place", nullptr}});
    write_proposal(v, "prop_b", "@I2@", {{"tag", "DEAT"}, {"date", "1950"}, {"place", nullptr}});
    // Both approvals rewrite the same tree at once. Finding both facts afterwards shows that
    // neither rewrite lost the other's update.
    expect_all_succeeded(v.run_together(
        {{"truth", "approve", "--project", "p", "prop_a"}, {"truth", "approve", "--project", "p", "prop_b"}},
        patient()));
    const std::string tree = tree_of(v);
    EXPECT_NE(tree.find("1 BIRT\n2 DATE 1900\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("1 DEAT\n2 DATE 1950\n"), std::string::npos) << tree;
    EXPECT_EQ(proposal_of(v, "prop_a")["status"], "approved");
    EXPECT_EQ(proposal_of(v, "prop_b")["status"], "approved");
  }
}

TEST(Concurrency, AnImportBesideAnApprovalIsKept) {
  const std::string imported =
      "0 HEAD\n0 @I1@ INDI\n1 NAME Ada /Neri/\n0 @I9@ INDI\n1 NAME Imported /Person/\n0 TRLR\n";
  for (int trial = 0; trial < kTrials; ++trial) {
    TempVault v;
    v.create_project("p");
    v.dir().write("p/gedcom/truth.ged", kTwoPeople);
    write_proposal(v, "prop_a", "@I1@", {{"tag", "BIRT"}, {"date", "1900"}, {"place", nullptr}});
    const stdfs::path source = v.dir().write("in/other.ged", imported);
    expect_all_succeeded(v.run_together(
        {{"truth", "approve", "--project", "p", "prop_a"}, {"truth", "import", "--project", "p", source.string()}},
        patient()));
    // In either order: the imported tree, with the fact when the approval came second.
    const std::string tree = tree_of(v);
    // The exact tree when the import came first: the fact is added under @I1@ with its NOTE and
    // TYPE lines. When the approval came first, the import replaces the whole tree, so the tree
    // equals the imported text. In both orders the proposal stays approved.
    const std::string with_fact =
        "0 HEAD\n0 @I1@ INDI\n1 NAME Ada /Neri/\n1 BIRT\n2 DATE 1900\n2 NOTE from evidence ep_prop_a; HUMAN_GATE "
        "approved\n2 TYPE HUMAN_APPROVED\n0 @I9@ INDI\n1 NAME Imported /Person/\n0 TRLR\n";
    EXPECT_TRUE(tree == imported || tree == with_fact) << tree;
    EXPECT_EQ(proposal_of(v, "prop_a")["status"], "approved");
  }
}

TEST(Concurrency, TwoIntakesListBothFiles) {
  for (int trial = 0; trial < kTrials; ++trial) {
    TempVault v;
    v.create_project("p");
    const stdfs::path a = v.dir().write("in/a.txt", "first note\n");
    const stdfs::path b = v.dir().write("in/b.txt", "second note\n");
    expect_all_succeeded(v.run_together(
        {{"intake", "add", "--project", "p", a.string()}, {"intake", "add", "--project", "p", b.string()}}, patient()));
    const Json manifest = json::parse(testing::read_file(v.project("p") / "intake-manifest.json"));
    std::set<std::string> names;
    for (const Json& item : manifest["items"]) names.insert(item["filename"].get<std::string>());
    // Comparing as a set ignores the order of the two manifest entries. It still catches a lost
    // entry, or one file listed twice in place of the other.
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt"}));
    std::size_t blobs = 0;
    for (const auto& entry : stdfs::directory_iterator(v.project("p") / "raw")) {
      // A dot-named entry here would be a temporary file that a writer left behind.
      EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
      ++blobs;
    }
    // Exactly one stored blob for each added file.
    EXPECT_EQ(blobs, 2u);
  }
}

TEST(Concurrency, TwoProposedPersonsGetTwoIdentifiers) {
  for (int trial = 0; trial < kTrials; ++trial) {
    TempVault v;
    v.create_project("p");
    const auto results = v.run_together({{"truth", "propose-person", "--project", "p", "--name", "Marco Rossi"},
                                         {"truth", "propose-person", "--project", "p", "--name", "Anna Bianchi"}},
                                        patient());
    expect_all_succeeded(results);
    std::set<std::string> xrefs;
    for (const RunResult& r : results) xrefs.insert(json::parse(r.out)["xref"].get<std::string>());
    // Distinct identifiers in either order; in a fresh project the two people take @I1@ and @I2@.
    EXPECT_EQ(xrefs, (std::set<std::string>{"@I1@", "@I2@"}));
  }
}

// Key derivation makes each secret run slow: fewer trials.
TEST(Concurrency, TwoSecretsAddedAtOnceAreBothKept) {
  for (int trial = 0; trial < 3; ++trial) {
    TempVault v;
    v.create_project("p");
    const auto add = [](const std::string& person, const std::string& value) {
      return std::vector<std::string>{"vault", "secret", "add", "--project", "p",  "--person",
                                      person,  "--kind", "ssn", "--value",   value};
    };
    // Neither add passes --person twice; each targets its own xref, and the two values differ only
    // in their last four digits.
    const auto results = v.run_together({add("@I1@", "900-00-1111"), add("@I2@", "900-00-2222")}, patient());
    expect_all_succeeded(results);
    // The last4 field of each registry entry. Seeing both endings shows that neither add overwrote
    // the other's entry.
    const Json registry = json::parse(v.run({"vault", "secret", "registry", "list", "--project", "p"}).out);
    std::set<std::string> last4;
    for (const Json& entry : registry) last4.insert(entry["last4"].get<std::string>());
    EXPECT_EQ(last4, (std::set<std::string>{"1111", "2222"}));
    for (const RunResult& added : results) {
      // The first line of an add's output is the new secret's id, which is passed on to reveal.
      const std::string id = testing::lines_of(added.out)[0];
      const RunResult revealed = v.run({"vault", "secret", "reveal", "--project", "p", id}, patient());
      EXPECT_EQ(revealed.status, 0) << revealed.err;
      // Either value is accepted. The check is that each id can still be decrypted after the two
      // adds raced.
      EXPECT_TRUE(revealed.out == "900-00-1111\n" || revealed.out == "900-00-2222\n") << revealed.out;
    }
  }
}

TEST(Concurrency, RevealsAtOnceKeepOneAuditChain) {
  for (int trial = 0; trial < 2; ++trial) {
    TempVault v;
    v.create_project("p");
    const RunResult added = v.run(
        {"vault", "secret", "add", "--project", "p", "--person", "@I1@", "--kind", "ssn", "--value", "900-00-1234"},
        patient());
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string id = testing::lines_of(added.out)[0];
    const std::vector<std::string> reveal = {"vault", "secret", "reveal", "--project", "p", id};
    // Six reveals of the same secret at once, each appending to the audit log.
    expect_all_succeeded(v.run_together(std::vector(6, reveal), patient()));
    const RunResult verified = v.run({"audit", "verify", "--project", "p"});
    // The chain must verify and count exactly six events, as many as there were reveals, so no
    // append was lost or interleaved.
    EXPECT_EQ(verified.out, "ok: 6 events\n") << verified.err;
  }
}

// Holds a project's writer lock from this process, as a long run would.
class HeldLock {
 public:
  // Creates the lock file if needed and blocks in flock until it holds the exclusive lock.
  // O_CLOEXEC keeps engine processes started later from inheriting the descriptor.
  explicit HeldLock(const stdfs::path& project)
      : fd_(::open((project / LOCK_FILE_NAME).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  // Closing the descriptor releases the flock.
  ~HeldLock() { ::close(fd_); }
  // Copying is deleted so that one descriptor is closed exactly once.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

// Snapshots the path and bytes of every regular file below root, the lock file included. The pairs
// are sorted, so two snapshots compare equal however the directory walk ordered them.
std::vector<std::pair<std::string, std::string>> files_below(const stdfs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) out.emplace_back(entry.path().string(), testing::read_file(entry.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A writer that waited for a destroy finds no project, and makes none again.
TEST(Concurrency, AWriterBesideADestroyLeavesNoProjectBehind) {
  for (int trial = 0; trial < kTrials; ++trial) {
    TempVault v;
    v.create_project("p");
    const stdfs::path note = v.dir().write("in/a.txt", "note\n");
    const auto results = v.run_together({{"concierge", "destroy", "--project", "p", "--confirm", "DESTROY"},
                                         {"intake", "add", "--project", "p", note.string()}},
                                        patient());
    // The destroy must succeed whichever process runs first.
    EXPECT_EQ(results[0].status, 0) << results[0].err;
    const RunResult& intake = results[1];
    // If the intake ran first, it succeeded and the destroy then removed its work. If it waited
    // for the lock, it must report the project as missing with exactly this message.
    EXPECT_TRUE(intake.status == 0 || intake.err == "project not found: p\n") << intake.err;
    // In both orders the project folder is gone: a waiting writer must not create it again.
    EXPECT_FALSE(stdfs::exists(v.project("p")));
  }
}

TEST(Concurrency, EveryWriterWaitsForTheLockThenGivesUpWritingNothing) {
  TempVault v;
  v.create_project("p");
  v.dir().write("p/gedcom/truth.ged", kTwoPeople);
  write_proposal(v, "prop_a", "@I1@", {{"tag", "BIRT"}, {"date", "1900"}, {"place", nullptr}});
  const stdfs::path note = v.dir().write("in/a.txt", "note\n");
  const stdfs::path packet = v.dir().write("in/packet.json", "{}\n");
  // A 64-character sha, the same length as the processed/ folder names used elsewhere.
  const std::string sha(64, 'a');
  // None of these argument lists names the project; --project p is appended to each in the loop.
  const std::vector<std::vector<std::string>> writers = {
      {"intake", "add", note.string()},
      {"vault", "secret", "add", "--person", "@I1@", "--kind", "ssn", "--value", "900-00-1234"},
      {"vault", "secret", "reveal", "0f2c7d1e-0000-4000-8000-000000000000"},
      {"vault", "hygiene", "--apply-reflink"},
      {"truth", "import", note.string()},
      {"truth", "accept", packet.string()},
      {"truth", "propose", "ep_x"},
      {"truth", "propose-candidate", "--sha", sha, "--candidate-id", "cand_1"},
      {"truth", "propose-person", "--name", "Marco Rossi"},
      {"truth", "approve", "prop_a"},
      {"truth", "reject", "prop_a"},
      {"find", "plan"},
      {"find", "footprint", "--username", "marco_r"},
      {"concierge", "pack", "--fernet"},
      {"htr", "submit", "--image", note.string()},
      {"pipeline", "run", "--image", note.string()},
      {"pipeline", "retry", "--job-id", "pipe_x"},
      {"archive", "capture", "--url", "https://www.familysearch.org/ark:/61903/x"},
      {"portal", "antenati", "run"},
      {"concierge", "destroy", "--confirm", "DESTROY"},
  };
  // The lock is held for the whole loop and is taken before the snapshot, so the lock file it may
  // create is already in the snapshot.
  const HeldLock held(v.project("p"));
  const auto before = files_below(v.root());
  RunOptions hurried = patient();
  // A short wait, so each writer gives up quickly while the lock is held.
  hurried.env["MIRN_LOCK_TIMEOUT"] = "0.2";
  // Taken by value, so appending --project does not change the table.
  for (std::vector<std::string> args : writers) {
    // The label is built before the arguments grow, e.g. "truth approve".
    const std::string command = args[0] + " " + args[1];
    args.insert(args.end(), {"--project", "p"});
    const RunResult r = v.run(args, hurried);
    // Each writer must fail with status 1, this exact message and no output.
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.err, "project busy: p\n") << command;
    EXPECT_EQ(r.out, "") << command;
    // No file anywhere under the vault may have been created, changed or removed.
    EXPECT_EQ(files_below(v.root()), before) << command;
  }
  // Readers take no lock.
  EXPECT_EQ(v.run({"truth", "review", "--project", "p"}).status, 0);
  // audit verify is another reader and must also succeed while the lock is held.
  EXPECT_EQ(v.run({"audit", "verify", "--project", "p"}).status, 0);
}

}  // namespace
}  // namespace mirn
