// The desktop against the engine built beside it: every command id's vector
// is one the engine accepts, and the desktop's vocabularies are the
// engine's. A family the engine does not have yet is reported as skipped.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "common/process.h"
#include "common/testing/harness.h"
#include "common/text.h"
#include "ipc/allowlist.h"
#include "ipc/spawn.h"
#include "ipc/vocabulary.h"
#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

namespace v = vocabulary;

// Runs the engine binary the test fixtures locate, with args after the program path and no
// standard input; env_changes pairs MIRN_VAULT_ROOT with nullopt, and the tests name each vault
// through --vault-root in the arguments instead.
process::Result engine(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {mirn::testing::mirn_binary().native()};
  argv.insert(argv.end(), args.begin(), args.end());
  return process::run(
      {.argv = argv, .env_changes = {{"MIRN_VAULT_ROOT", std::nullopt}}, .input = process::Input::kNull});
}

// The engine's command words of a vector: what stands before its first option.
std::vector<std::string> words_of(const std::vector<std::string>& argv) {
  std::vector<std::string> words;
  for (const std::string& a : argv) {
    // Stops at the first argument that starts with "-", so {"truth", "approve", "--project", "p1",
    // "--", "prop_1"} gives {"truth", "approve"}; a positional that follows an option is never
    // counted as a word.
    if (a.starts_with("-")) break;
    words.push_back(a);
  }
  return words;
}

// Probes the engine with the words plus --help and takes exit status 0 as proof that the command
// exists; empty words probe the top-level help, and any non-zero status reads as absent.
bool engine_has(const std::vector<std::string>& words) {
  std::vector<std::string> help = words;
  help.push_back("--help");
  return engine(help).exit_code == 0;
}

// One request per id, as the interface sends it.
const std::map<std::string, std::string>& representative() {
  // Sixty-four 'a' characters, spliced into the three requests that carry a sha; it is built once,
  // before the map that uses it.
  static const std::string sha(64, 'a');
  // Keyed by command id; each body lacks cmd and vaultRoot, which the test adds. The test looks
  // ids up with at(), so a rule from command_rules with no entry here throws std::out_of_range,
  // and that instance fails rather than skips.
  static const std::map<std::string, std::string> requests = {
      {"project.new", R"({"projectId": "p2"})"},
      {"project.list", R"({})"},
      {"intake.add", R"({"projectId": "p1", "args": {"paths": ["note.txt"], "tier": "public_tree", "notes": "n"}})"},
      {"intake.list", R"({"projectId": "p1"})"},
      {"intake.read", R"({"projectId": "p1", "args": {"latestText": true}})"},
      {"truth.import", R"({"projectId": "p1", "args": {"gedPath": "tree.ged"}})"},
      {"truth.propose", R"({"projectId": "p1", "args": {"packetId": "ep_none"}})"},
      {"truth.propose-candidate",
       R"({"projectId": "p1", "args": {"sha": ")" + sha + R"(", "candidateId": "cand_1", "fact": "BIRT"}})"},
      {"truth.propose-person", R"({"projectId": "p1", "args": {"name": "Maria Rossi", "place": "Lucca",
          "birthYear": "1890", "notes": "n", "force": true}})"},
      {"truth.packets", R"({"projectId": "p1"})"},
      {"truth.packet", R"({"projectId": "p1", "args": {"packetId": "ep_none"}})"},
      {"truth.review", R"({"projectId": "p1", "args": {"all": true}})"},
      {"truth.approve", R"({"projectId": "p1", "args": {"proposalId": "prop_none", "approvedBy": "human"}})"},
      {"truth.reject", R"({"projectId": "p1", "args": {"proposalId": "prop_none"}})"},
      {"truth.audit-exhibits", R"({"projectId": "p1"})"},
      {"share.build", R"({"projectId": "p1", "args": {"mode": "family"}})"},
      {"share.deploy", R"({"projectId": "p1", "args": {"pagesProject": "s", "mode": "family", "dryRun": true,
          "json": true, "noRebuild": true}})"},
      {"share.accessPlan", R"({"projectId": "p1", "args": {"pagesProject": "s", "email": "a@example.org"}})"},
      {"share.accessStatus", R"({"projectId": "p1", "args": {"pagesProject": "s"}})"},
      {"share.cfCheck", R"({})"},
      {"playbook.plan", R"({"projectId": "p1", "args": {"portals": "fs,htr"}})"},
      {"playbook.run", R"({"projectId": "p1", "args": {"only": "fs"}})"},
      {"find.plan", R"({"projectId": "p1"})"},
      {"find.open", R"({"args": {"url": "https://example.invalid/"}})"},
      {"citizenship.checklist", R"({"projectId": "p1", "args": {"pathway": "JS_ADMIN_CONSULATE", "fromFind": true,
          "authCountry": "us", "authRegime": "hague_apostille", "flagMinorIssue": true, "flagChConv16": true}})"},
      {"citizenship.pathways", R"({})"},
      {"citizenship.auth_regimes", R"({})"},
      {"citizenship.status", R"({"projectId": "p1", "args": {"docId": "d", "status": "requested", "note": "n"}})"},
      {"portal.run", R"({"projectId": "p1", "args": {"portal": "antenati", "mode": "cassette", "task": "t1"}})"},
      {"htr.submit", R"({"projectId": "p1", "args": {"image": "scan.png", "person": "@I1@"}})"},
      {"kg.provisional", R"({"projectId": "p1", "args": {"packetId": "ep_none", "reportId": "r1"}})"},
      {"pipeline.run", R"({"projectId": "p1", "args": {"shas": [")" + sha + R"("], "stages": "extract",
          "withMatch": true}})"},
      {"pipeline.status", R"({"projectId": "p1", "args": {"jobId": "pipe_none"}})"},
      {"pipeline.retry", R"({"projectId": "p1", "args": {"jobId": "pipe_none", "stage": "structure"}})"},
      {"pipeline.match", R"({"projectId": "p1", "args": {"sha": ")" + sha + R"("}})"},
      {"tint.annotate", R"({"args": {"mode": "mock", "text": "-Mario Rossi nacque a Lucca"}})"},
      {"ai.pack", R"({"projectId": "p1"})"},
      {"support.pack", R"({"args": {"via": "sidecar", "engineOk": true, "note": "n"}})"},
      {"vault.view", R"({"projectId": "p1", "args": {"tier": "family_private"}})"},
      {"vault.secret.registry", R"({"projectId": "p1"})"},
      {"vault.secret.add", R"({"projectId": "p1", "args": {"person": "@I1@", "kind": "ssn",
          "value": "123-45-6789", "passphrase": "pw"}})"},
      {"vault.secret.reveal", R"({"projectId": "p1", "args": {"secretId": "-none", "passphrase": "pw"}})"},
      {"audit.verify", R"({"projectId": "p1"})"},
      {"wire.demo", R"({"projectId": "d1"})"},
  };
  return requests;
}

// Parameterised by command id; all_ids below supplies one instance per command rule.
class Contract : public ::testing::TestWithParam<std::string> {};

TEST_P(Contract, TheEngineAcceptsTheVector) {
  const std::string id = GetParam();
  mirn::testing::TempDir dir;
  Context ctx = testing::test_context(dir);
  ctx.env["MIRN_BIN"] = mirn::testing::mirn_binary().native();
  // Builds the full request the interface would send: the representative body, then cmd and a
  // vaultRoot inside this test's temporary directory.
  Json request = json::parse(representative().at(id));
  request["cmd"] = id;
  request["vaultRoot"] = (dir.path() / "vault").native();
  // read_request and build_argv are the desktop's own validation and argv building, so a failure
  // here means the desktop refuses its own representative request, and the test stops before
  // touching the engine.
  auto parsed = read_request(request);
  ASSERT_TRUE(parsed) << parsed.error();
  auto built = build_argv(*parsed);
  ASSERT_TRUE(built) << built.error();
  // Drops the first two argv entries, which carry the vault root and its path when vaultRoot is
  // set (the driver tests read that path at index 1), so that words_of sees the command words
  // first.
  const std::vector<std::string> words = words_of({built->argv.begin() + 2, built->argv.end()});
  // A family the engine lacks skips this id instead of failing, so the desktop can list commands
  // ahead of the engine.
  if (!engine_has(words)) GTEST_SKIP() << "engine has no `" << ::testing::PrintToString(words) << "` yet";

  ConfirmStore store;
  // Creates project p1 in the same vault first, so requests addressed to p1 reach their command
  // instead of stopping on a missing project; the project.new request itself uses p2, so it does
  // not collide with this one.
  ASSERT_EQ(engine({"--vault-root", (dir.path() / "vault").native(), "project", "new", "p1"}).exit_code, 0);
  // Gives intake.add the note.txt its request names.
  dir.write("note.txt", "Maria Rossi, born 1890 in Lucca\n");
  // A gated command must carry a token issued from the same store that run_request checks, or it
  // is refused before the engine runs.
  if (confirm_required(id, parsed->args)) parsed->args["confirmToken"] = issue_confirm_token(ctx, store);
  const MirnResponse reply = run_request(ctx, *parsed, store);
  // Exit code -1 marks a request that never produced an exit status, such as a refusal before
  // spawning, a failed spawn or a run ended by a signal.
  ASSERT_NE(reply.meta.exit_code, -1) << json::compact_raw(to_json(reply));
  // An engine failure is acceptable here: ids such as prop_none or ep_none name nothing, so a
  // command may fail on its data. Only the engine's parser messages below mean that the vector
  // itself was rejected.
  if (reply.ok) return;
  const std::string err = reply.error->stderr_text.value_or("");
  for (const char* usage : {"unrecognized arguments", "invalid choice", "the following arguments are required"}) {
    EXPECT_EQ(err.find(usage), std::string::npos) << id << " gave a usage error: " << err;
  }
}

// One entry per command rule, in command_rules order; representative() must cover every one of
// them.
std::vector<std::string> all_ids() {
  std::vector<std::string> ids;
  for (const CommandRule& rule : command_rules()) ids.emplace_back(rule.id);
  return ids;
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "truth.propose-candidate" becomes "truth_propose_candidate".
INSTANTIATE_TEST_SUITE_P(EveryId, Contract, ::testing::ValuesIn(all_ids()), [](const auto& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// The choices an option lists in the engine's help: "--tier {a,b,c}".
std::optional<std::set<std::string>> help_choices(const std::vector<std::string>& words, const std::string& option) {
  std::vector<std::string> help = words;
  help.push_back("--help");
  const process::Result r = engine(help);
  // nullopt means the command is absent; the empty set below means the command exists but its help
  // lists no choices for the option, which then fails against any non-empty desktop vocabulary.
  if (r.exit_code != 0) return std::nullopt;
  // Escapes each hyphen and looks for the option followed by a brace list: "--tier {a,b,c}"
  // captures "a,b,c" and yields {"a", "b", "c"}. Only the first match is read.
  const std::regex pattern(std::regex_replace(option, std::regex("-"), "\\-") + R"(\s+\{([^}]*)\})");
  std::smatch m;
  if (!std::regex_search(r.out, m, pattern)) return std::set<std::string>{};
  const std::vector<std::string> listed = text::split_list(m[1].str(), ',');
  return std::set<std::string>(listed.begin(), listed.end());
}

// The choices a command checks itself, from its refusal of a value it does
// not know: "...; expected a|b".
std::optional<std::set<std::string>> refusal_choices(const std::vector<std::string>& words, const std::string& option) {
  // Needs a fresh vault holding project p1, so the command gets far enough to check the option's
  // value; returns nullopt when the command is absent or p1 cannot be made.
  if (!engine_has(words)) return std::nullopt;
  mirn::testing::TempDir dir;
  const std::string vault = (dir.path() / "vault").native();
  if (engine({"--vault-root", vault, "project", "new", "p1"}).exit_code != 0) return std::nullopt;
  std::vector<std::string> argv = {"--vault-root", vault};
  argv.insert(argv.end(), words.begin(), words.end());
  // Passes "no-such-choice" so that the command refuses it and names what it accepts.
  argv.insert(argv.end(), {"--project", "p1", option, "no-such-choice"});
  const process::Result r = engine(argv);
  std::smatch m;
  // Takes the first run of non-space characters after "expected" in stderr, so "expected a|b"
  // yields {"a", "b"}; with no such text the result is an empty set.
  if (!std::regex_search(r.err, m, std::regex(R"(expected ([^\s]+))"))) return std::set<std::string>{};
  const std::vector<std::string> listed = text::split_list(m[1].str(), '|');
  return std::set<std::string>(listed.begin(), listed.end());
}

template <std::size_t N>
std::set<std::string> set_of(const std::array<std::string_view, N>& words) {
  return std::set<std::string>(words.begin(), words.end());
}

TEST(ContractVocabulary, ChoicesEqualTheEngines) {
  struct Choice {
    std::vector<std::string> words;
    std::string option;
    std::set<std::string> desktop;
  };
  // Each row pairs command words and an option with the desktop vocabulary that the engine's help
  // must list for it exactly.
  const std::vector<Choice> choices = {
      {{"intake", "add"}, "--tier", set_of(v::kTiers)},
      {{"vault", "view"}, "--tier", set_of(v::kTiers)},
      {{"share", "build"}, "--mode", set_of(v::kShareModes)},
      {{"tint", "annotate"}, "--mode", set_of(v::kTintModes)},
      {{"pipeline", "retry"}, "--stage", set_of(v::kPipelineStages)},
      {{"citizenship", "checklist"}, "--pathway", set_of(v::kPathways)},
      {{"citizenship", "checklist"}, "--auth-regime", set_of(v::kAuthRegimes)},
      {{"citizenship", "status"}, "--set", set_of(v::kDocStatuses)},
  };
  // Counts the comparisons actually made; when none ran because every command was absent, the test
  // reports itself skipped rather than passed.
  int compared = 0;
  for (const Choice& c : choices) {
    const auto engine_choices = help_choices(c.words, c.option);
    // An absent command prints a skip line in gtest's style and moves on, because only the test as
    // a whole can be marked skipped.
    if (!engine_choices) {
      std::printf("[  SKIPPED ] engine has no `%s %s`\n", c.words[0].c_str(), c.words[1].c_str());
      continue;
    }
    ++compared;
    EXPECT_EQ(*engine_choices, c.desktop) << c.words[0] << " " << c.words[1] << " " << c.option;
  }
  // The state-archive run trims and lower-cases its mode before checking it.
  if (const auto engine_modes = refusal_choices({"portal", "antenati", "run"}, "--mode")) {
    ++compared;
    EXPECT_EQ(*engine_modes, set_of(v::kPortalModes));
  }
  // Checks that each desktop portal has a "portal <name> run" command; a portal the engine has but
  // the desktop does not list goes unseen here. This check does not add to compared.
  if (engine_has({"portal"})) {
    std::set<std::string> portals;
    for (const auto& p : v::kPortals)
      if (engine_has({"portal", std::string(p), "run"})) portals.insert(std::string(p));
    EXPECT_EQ(portals, set_of(v::kPortals));
  }
  if (compared == 0) GTEST_SKIP() << "the engine has none of these commands yet";
}

// Catalogue ids are compared as ordered vectors, so the desktop lists must also follow the
// engine's order. The engine's --json output must be an array of objects, each with a string id.
TEST(ContractVocabulary, CatalogueIdsAndFactSwitchesEqualTheEngines) {
  if (!engine_has({"citizenship", "pathways"})) GTEST_SKIP() << "engine has no citizenship family yet";
  const auto ids = [](const std::vector<std::string>& words) {
    std::vector<std::string> args = words;
    args.push_back("--json");
    std::vector<std::string> out;
    for (const Json& entry : json::parse(engine(args).out)) out.push_back(entry["id"].get<std::string>());
    return out;
  };
  EXPECT_EQ(ids({"citizenship", "pathways"}), std::vector<std::string>(v::kPathways.begin(), v::kPathways.end()));
  EXPECT_EQ(ids({"citizenship", "auth-regimes"}),
            std::vector<std::string>(v::kAuthRegimes.begin(), v::kAuthRegimes.end()));
  if (!engine_has({"citizenship", "checklist"})) GTEST_SKIP() << "engine has no citizenship checklist yet";
  const std::string help = engine({"citizenship", "checklist", "--help"}).out;
  std::set<std::string> engine_flags;
  // Captures each --flag-... token found at the start of the text or after whitespace, '[' or ',';
  // group 2 is the flag itself. A flag shown both in the usage line and in its description lands
  // in the set once.
  const std::regex flag(R"((^|[\s\[,])(--flag-[a-z0-9-]+))");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), flag); it != std::sregex_iterator(); ++it)
    engine_flags.insert((*it)[2].str());
  std::set<std::string> desktop_flags;
  // The desktop side is the engine_flag of every fact flag, compared as a set with the flags found
  // in the help.
  for (const auto& f : v::kFactFlags) desktop_flags.insert(std::string(f.engine_flag));
  EXPECT_EQ(engine_flags, desktop_flags);
}

// Pins the engine's usage error to exit status 2 and this message, which is the form the usage
// strings in TheEngineAcceptsTheVector look for.
TEST(ContractEngine, AnUnknownOptionIsAUsageError) {
  const process::Result r = engine({"project", "list", "--no-such-option"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("mirn: error: unrecognized arguments: --no-such-option"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace mirn::desktop
