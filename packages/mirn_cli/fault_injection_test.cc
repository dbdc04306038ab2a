// Every command that writes more than one file, run with a failure injected
// at each of its writes, syncs, renames and appends in turn, and with the
// data that was not synced dropped afterwards as a crash would. After each
// failure the command reports it and the project is in its old state or its
// new one, never between.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "common/json.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"
#include "mirn_cli/cli.h"
#include "vault/crypto.h"

namespace mirn {
namespace {

namespace stdfs = std::filesystem;
using testing::FaultEnv;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TempVault;

// The commands get this passphrase from the environment, and secrets_seen decrypts the envelope
// with it, so the two must match.
constexpr const char* kPass = "right horse";

struct Outcome {
  // Stays -1 until a run sets it.
  int status = -1;
  std::string err;
};

// Runs one command line in this process on the given environment.
Outcome run_in_process(const stdfs::path& root, std::vector<std::string> argv, fs::Env& env) {
  // Each trial points the engine at its own copy of the vault.
  argv.insert(argv.begin(), {"--vault-root", root.string()});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Running cli::main in this process with the given Env is what lets a FaultEnv see, count and
  // fail every file operation. The clean run passes the posix Env instead.
  const int status = cli::main(argv, command::Runtime{.env = env});
  ::testing::internal::GetCapturedStdout();
  return Outcome{status, ::testing::internal::GetCapturedStderr()};
}

std::string file_or_none(const stdfs::path& path) {
  return stdfs::is_regular_file(path) ? testing::read_file(path) : "<none>";
}

// Sorted names, each followed by a space, e.g. files b and a give "a b ".
std::string names_in(const stdfs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names) out += name + " ";
  return out;
}

// What a reader of the project sees: the registry, and that every secret it
// lists is sealed in the envelope and nothing else is.
std::string secrets_seen(const stdfs::path& project) {
  const Json registry = json::parse(testing::read_file(project / "secrets/registry.json"));
  const std::string envelope = file_or_none(project / "secrets/identity.enc");
  // No envelope counts as an empty set of sealed secrets; otherwise it is decrypted with kPass.
  const Json sealed = envelope == "<none>" ? Json::object() : vault::decrypt_envelope(json::parse(envelope), kPass);
  std::string out = "sealed=" + std::to_string(sealed.size());
  for (const Json& entry : registry["secrets"]) {
    const auto it = sealed.find(entry["secret_id"].get<std::string>());
    // Each entry is rendered as xref:last4=value, or as <missing> when the envelope lacks it, e.g.
    // "sealed=1 @I1@:1234=900-00-1234". The sealed count catches a secret sealed without a
    // registry entry.
    out += " " + entry["person_xref"].get<std::string>() + ":" + entry["last4"].get<std::string>() + "=" +
           (it == sealed.end() ? "<missing>" : (*it)["value"].get<std::string>());
  }
  return out;
}

// prepare builds the old state in the vault and in a folder outside it; command then builds its
// arguments from that folder; seen reduces the project to a string, so old and new states compare
// as text.
struct Scenario {
  std::string name;
  std::function<void(const TempVault&, const TempDir&)> prepare;  // the old state
  std::function<std::vector<std::string>(const TempDir&)> command;
  std::function<std::string(const stdfs::path& project)> seen;
};

// Lets gtest print a scenario by its name.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class FaultInjection : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultInjection, EveryFailurePointLeavesTheOldOrTheNewState) {
  const Scenario& s = GetParam();
  const ScopedEnv passphrase("MIRN_PASSPHRASE", kPass);
  // The secret_add command passes no --value, so it adds this value, and its last four digits,
  // 5678, show up in the new state.
  const ScopedEnv value("MIRN_SECRET_VALUE", "900-00-5678");
  const ScopedEnv passphrase_stdin("MIRN_PASSPHRASE_STDIN", std::nullopt);
  const ScopedEnv value_stdin("MIRN_SECRET_VALUE_STDIN", std::nullopt);
  TempVault original;
  original.create_project("p");
  TempDir outside;
  s.prepare(original, outside);
  const std::vector<std::string> command = s.command(outside);

  // Each trial works on its own copy of the prepared vault.
  int copies = 0;
  // Every copy is a numbered folder in here: 0 for the clean run, then one per trial.
  const TempDir trials;
  const auto fresh_copy = [&] {
    const stdfs::path root = trials.path() / std::to_string(copies++);
    stdfs::copy(original.root(), root, stdfs::copy_options::recursive);
    return root;
  };
  // The old state is read from the original, which no command below touches.
  const std::string old_state = s.seen(original.project("p"));
  std::string new_state;
  {
    const stdfs::path root = fresh_copy();
    // A clean run must succeed and must change what seen reports; otherwise the old-or-new checks
    // below would prove nothing.
    const Outcome clean = run_in_process(root, command, fs::Env::posix());
    ASSERT_EQ(clean.status, 0) << clean.err;
    new_state = s.seen(root / "p");
    ASSERT_NE(new_state, old_state);
  }

  int failures = 0;
  // For each kind of operation, n counts up from 1 and fails the nth operation of that kind.
  for (const FaultEnv::Op op : FaultEnv::kOps) {
    for (int n = 1;; ++n) {
      const stdfs::path root = fresh_copy();
      FaultEnv env;
      env.fail_nth(op, n);
      const Outcome outcome = run_in_process(root, command, env);
      const std::string trial = s.name + " failing " + std::to_string(static_cast<int>(op)) + "#" + std::to_string(n);
      // The command did fewer than n operations of this kind, so the fault never fired. The run
      // must succeed, and its result must outlive the loss of unsynced data. E.g. with three
      // renames, n = 1 to 3 fail and n = 4 ends the loop.
      if (env.count(op) < n) {  // every such operation done: the command succeeded
        EXPECT_EQ(outcome.status, 0) << trial << outcome.err;
        env.drop_unsynced_data();
        EXPECT_EQ(s.seen(root / "p"), new_state) << trial << ": what succeeded must survive a crash";
        break;
      }
      ++failures;
      // An injected failure must come out as status 1, with a message that contains "injected".
      EXPECT_EQ(outcome.status, 1) << trial;
      EXPECT_NE(outcome.err.find("injected"), std::string::npos) << trial << outcome.err;
      const std::string after = s.seen(root / "p");
      // Right after the failure the project may already hold the new state, if the failure came
      // after the step that made it visible.
      EXPECT_TRUE(after == old_state || after == new_state) << trial << ": " << after;
      // Then a crash is simulated by dropping what was not synced, and the project must still be
      // in one of the two states.
      env.drop_unsynced_data();
      const std::string crashed = s.seen(root / "p");
      EXPECT_TRUE(crashed == old_state || crashed == new_state) << trial << " and a crash: " << crashed;
    }
  }
  // Across all kinds of operation, more than three trials must have failed, so the command's
  // failure points were really reached.
  EXPECT_GT(failures, 3) << s.name;
}

// The old state holds one secret, for @I1@; the command then adds a second one, for @I2@.
void add_first_secret(const TempVault& v, const TempDir&) {
  const auto r = v.run({"vault", "secret", "add", "--project", "p", "--person", "@I1@", "--kind", "ssn"},
                       {.env = {{"MIRN_PASSPHRASE", kPass}, {"MIRN_SECRET_VALUE", "900-00-1234"}}});
  ASSERT_EQ(r.status, 0) << r.err;
}

// Leaves the proposal's identifier beside the vault for the command.
void propose_person(const TempVault& v, const TempDir& outside) {
  const auto r = v.run({"truth", "propose-person", "--project", "p", "--name", "Marco Rossi", "--birth-date",
                        "1908-03-04", "--place", "Bari"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The command is built after prepare has run, so the id reaches it through this file outside the
  // vault.
  outside.write("proposal_id", json::parse(r.out)["proposal_id"].get<std::string>());
}

// The tree text, then the status and approver of each proposal; the one scenario that uses this
// creates a single proposal.
std::string tree_and_proposals(const stdfs::path& project) {
  std::string out = file_or_none(project / "gedcom/truth.ged");
  for (const auto& entry : stdfs::directory_iterator(project / "proposals")) {
    const Json p = json::parse(testing::read_file(entry.path()));
    out += "|" + p["status"].get<std::string>() + "/" + json::line(p["approved_by"]);
  }
  return out;
}

// Both plan files, which are replaced together or not at all; the paths
// of the plan name the copy of the vault.
std::string citizenship_seen(const stdfs::path& project) {
  std::string plan = file_or_none(project / "playbook/citizenship-plan.json");
  if (plan != "<none>") {
    Json value = json::parse(plan);
    value.erase("paths");
    plan = json::pretty(value);
  }
  return plan + "|" + file_or_none(project / "playbook/CITIZENSHIP.md");
}

// A plan with one recorded status, which every later write must keep.
void plan_with_status(const TempVault& v, const TempDir&) {
  // The checklist creates the plan; the status step then records US_MARRIAGE as requested. Both
  // must succeed before the scenario starts.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"citizenship", "checklist", "--project", "p"},
        std::vector<std::string>{"citizenship", "status", "--project", "p", "--doc", "US_MARRIAGE", "--set",
                                 "requested"}}) {
    const auto r = v.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
  }
}

// The raw/ names catch a blob stored without a manifest entry, or a temporary file left beside the
// blobs.
std::string intake_seen(const stdfs::path& project) {
  return file_or_none(project / "intake-manifest.json") + "|" + names_in(project / "raw");
}

// Each scenario's name becomes its test name, so the names must be unique and usable as gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    MultiFileCommands, FaultInjection,
    ::testing::Values(Scenario{"secret_add", add_first_secret,
                               [](const TempDir&) {
                                 return std::vector<std::string>{"vault",    "secret", "add",    "--project", "p",
                                                                 "--person", "@I2@",   "--kind", "ssn"};
                               },
                               secrets_seen},
                      Scenario{"truth_approve", propose_person,
                               [](const TempDir& outside) {
                                 return std::vector<std::string>{"truth", "approve", "--project", "p",
                                                                 testing::read_file(outside.path() / "proposal_id")};
                               },
                               tree_and_proposals},
                      Scenario{"intake_add",
                               [](const TempVault& v, const TempDir& outside) {
                                 const auto r = v.run({"intake", "add", "--project", "p",
                                                       outside.write("old.txt", "old note\n").string()});
                                 ASSERT_EQ(r.status, 0) << r.err;
                                 // The scan is written outside the vault during prepare, so only
                                 // the command's own operations are counted and failed.
                                 outside.write("scan.txt", std::string(300'000, 's'));
                               },
                               [](const TempDir& outside) {
                                 return std::vector<std::string>{"intake", "add", "--project", "p",
                                                                 (outside.path() / "scan.txt").string()};
                               },
                               intake_seen},
                      Scenario{"truth_import",
                               [](const TempVault&, const TempDir& outside) {
                                 // The tree to import lies outside the vault, so the command only
                                 // reads it.
                                 outside.write("family.ged",
                                               "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann /Rossi/\n0 TRLR\n");
                               },
                               [](const TempDir& outside) {
                                 return std::vector<std::string>{"truth", "import", "--project", "p",
                                                                 (outside.path() / "family.ged").string()};
                               },
                               [](const stdfs::path& project) { return file_or_none(project / "gedcom/truth.ged"); }},
                      Scenario{"citizenship_checklist", plan_with_status,
                               [](const TempDir&) {
                                 // Rewrites the plan for a named pathway; the recorded status must
                                 // survive.
                                 return std::vector<std::string>{"citizenship", "checklist", "--project",
                                                                 "p",           "--pathway", "JS_JUDICIAL_1948"};
                               },
                               citizenship_seen},
                      Scenario{"citizenship_status", plan_with_status,
                               [](const TempDir&) {
                                 // Moves the recorded status from requested to received.
                                 return std::vector<std::string>{"citizenship", "status",      "--project", "p",
                                                                 "--doc",       "US_MARRIAGE", "--set",     "received"};
                               },
                               citizenship_seen}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
}  // namespace mirn
