// The stand-alone `share` program beside the same commands through mirn: the
// same rows, so the same output and status; only the program's name and
// its help texts differ.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/harness.h"

namespace mirn::share {
namespace {

using mirn::testing::RunResult;
using mirn::testing::TempVault;

// True when the build defined a folder for the bundled viewer; a successful `share build` needs
// that viewer, so rows marked needs_viewer are skipped without it.
bool viewer_built() { return std::string_view(MIRN_VIEWER_DIR) != ""; }

// A temporary vault with project "p" whose truth.ged holds one person born 1890, and two ways to
// run the same arguments so each row is tried both ways against the same vault.
class ShareProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_.create_project("p");
    vault_.dir().write("p/gedcom/truth.ged",
                       "0 HEAD\n0 @I1@ INDI\n1 NAME Marco /Rossi/\n1 BIRT\n2 DATE 1890\n0 TRLR\n");
  }
  RunResult program(std::vector<std::string> args) const {
    // The vault root goes before the command: the stand-alone program accepts it only there, as
    // TheVaultRootStandsBeforeTheCommand shows.
    args.insert(args.begin(), {"--vault-root", vault_.root().string()});
    return mirn::testing::run_binary(MIRN_SHARE_BIN, args);
  }
  RunResult through_mirn(std::vector<std::string> args) const {
    // The same arguments as mirn's `share` command, run through the vault's own runner.
    args.insert(args.begin(), "share");
    return vault_.run(args);
  }
  TempVault vault_;
};

// Each row runs once as the stand-alone program and once through mirn. Status 0 is success, 1 a
// failure of the command itself (unknown project, no email given), and 2 a usage error found while
// parsing, whose message names the program and subcommand the parser saw.
TEST_F(ShareProgram, RunsTheFamilysCommandsAlike) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string program_err;  // last line of the program's standard error
    // Only the successful build reaches the viewer; the failing build rows stop earlier, at the
    // project lookup or the --mode check.
    bool needs_viewer = false;
  } cases[] = {
      {{"build", "--project", "p", "--mode", "public"}, 0, "", true},
      {{"access-plan", "--pages-project", "fam", "--email", "Ann@Example.org"}, 0, ""},
      {{"build", "--project", "nosuch"}, 1, "project not found: nosuch"},
      {{"access-plan", "--pages-project", "fam"}, 1, "error: at least one email required for Access allowlist"},
      {{"build", "--project", "p", "--mode", "private"},
       2,
       "share build: error: argument --mode: invalid choice: 'private' (choose from 'family', 'public')"},
      {{"deploy", "--dry-run"}, 2, "share deploy: error: the following arguments are required: --project"},
      {{"nosuch"}, 2, "share: error: argument share_cmd: invalid choice: 'nosuch'"},
  };
  for (const auto& c : cases) {
    if (c.needs_viewer && !viewer_built()) continue;
    // The label is the command and its last argument, such as "build public" or "deploy
    // --dry-run", so a failing row can be told apart.
    mirn::testing::expect_runs_alike(c.args[0] + " " + c.args.back(), program(c.args), through_mirn(c.args), c.status,
                                     c.program_err);
  }
}

// The top-level parser owns --vault-root: placed after the subcommand it is left over, so the run
// ends with a usage error (status 2) headed "share:" rather than "share build:".
TEST_F(ShareProgram, TheVaultRootStandsBeforeTheCommand) {
  const RunResult r =
      mirn::testing::run_binary(MIRN_SHARE_BIN, {"build", "--project", "p", "--vault-root", vault_.root().string()});
  EXPECT_EQ(r.status, 2);
  // The leading newline makes the message start a line of its own after the lines the parser
  // printed before it.
  EXPECT_TRUE(r.err.ends_with("\nshare: error: unrecognized arguments: --vault-root " + vault_.root().string() + "\n"))
      << r.err;
}

// No vault is needed for help: each text goes to standard output with status 0 and nothing on
// standard error, and must match byte for byte, line wrapping included.
TEST(ShareProgramHelp, TheProgramsOwnTexts) {
  const struct {
    std::vector<std::string> args;
    std::string help;
  } cases[] = {
      {{"--help"},
       "usage: share [-h] [--vault-root ROOT]\n"
       "             {build,deploy,access-plan,access-status,cf-check} ...\n"
       "\n"
       "mirn share site CLI\n"
       "\n"
       "positional arguments:\n"
       "  {build,deploy,access-plan,access-status,cf-check}\n"
       "    build               export truth.ged → share/dist/\n"
       "    deploy              wrangler pages deploy\n"
       "    access-plan         Access JSON plan\n"
       "    access-status       Access gate status JSON\n"
       "    cf-check            Cloudflare connect preflight JSON\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  --vault-root ROOT     override vault root (else MIRN_VAULT_ROOT or\n"
       "                        ~/MirnVault)\n"},
      {{"build", "--help"},
       "usage: share build [-h] --project PROJECT [--mode {family,public}]\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  --project PROJECT     project id\n"
       "  --mode {family,public}\n"
       "                        export mode (default: family)\n"},
      {{"deploy", "--help"},
       "usage: share deploy [-h] --project PROJECT [--pages-project PAGES_PROJECT]\n"
       "                    [--mode {family,public}] [--no-rebuild] [--dry-run]\n"
       "                    [--allow-ungated] [--json]\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  --project PROJECT\n"
       "  --pages-project PAGES_PROJECT\n"
       "  --mode {family,public}\n"
       "  --no-rebuild\n"
       "  --dry-run\n"
       "  --allow-ungated\n"
       "  --json\n"},
      {{"access-plan", "--help"},
       "usage: share access-plan [-h] --pages-project PAGES_PROJECT\n"
       "                         [--project PROJECT] [--email EMAIL]\n"
       "                         [--emails-file EMAILS_FILE] [--app-name APP_NAME]\n"
       "                         [--apply] [--dry-run]\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  --pages-project PAGES_PROJECT\n"
       "  --project PROJECT\n"
       "  --email EMAIL\n"
       "  --emails-file EMAILS_FILE\n"
       "  --app-name APP_NAME\n"
       "  --apply\n"
       "  --dry-run\n"},
      {{"access-status", "--help"},
       "usage: share access-status [-h] --pages-project PAGES_PROJECT\n"
       "                           [--project PROJECT] [--json]\n"
       "\n"
       "options:\n"
       "  -h, --help            show this help message and exit\n"
       "  --pages-project PAGES_PROJECT\n"
       "  --project PROJECT\n"
       "  --json\n"},
      {{"cf-check", "--help"},
       "usage: share cf-check [-h] [--json]\n"
       "\n"
       "options:\n"
       "  -h, --help  show this help message and exit\n"
       "  --json\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = mirn::testing::run_binary(MIRN_SHARE_BIN, c.args);
    // Each message carries the first argument, so a failing row names the help that differed.
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_EQ(r.out, c.help) << c.args[0];
  }
}

}  // namespace
}  // namespace mirn::share
