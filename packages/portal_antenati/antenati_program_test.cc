// The stand-alone `portal` root that holds only `antenati`, beside the same
// command through mirn: the same row, so the same output and status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/regex.h"
#include "common/testing/harness.h"

namespace mirn::portal {
namespace {

using testing::RunResult;
using testing::TempVault;

// Packet identifiers are random; everything else of a run is the same.
std::string without_packet_ids(const std::string& text) {
  // Compiled once and reused for every call; each "ep_ant_" followed by ten hex digits becomes
  // "ep_ant_ID", so "packet=ep_ant_0123456789" reads "packet=ep_ant_ID" and two runs can be
  // compared as text.
  static const Regex kPacketId("ep_ant_[0-9a-f]{10}");
  return kPacketId.sub(text, "ep_ant_ID");
}

// Each test gets its own TempVault, and both ways of running the command work in that one vault.
class AntenatiProgram : public ::testing::Test {
 protected:
  // Cases passing "--project p" need this project to exist; "nosuch" is never created, so it gives
  // the not-found error.
  void SetUp() override { vault_.create_project("p"); }
  RunResult program(const std::vector<std::string>& extra) const {
    // The stand-alone binary is handed the temp vault through --vault-root, placed before
    // "antenati run"; the case's own arguments follow at the end.
    std::vector<std::string> args = {"--vault-root", vault_.root().string(), "antenati", "run"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::run_binary(MIRN_PORTAL_ANTENATI_BIN, args);
  }
  RunResult through_mirn(const std::vector<std::string>& extra) const {
    // No --vault-root is passed here; vault_.run is what points mirn at the same vault, which the
    // blob count after the loop depends on.
    std::vector<std::string> args = {"portal", "antenati", "run"};
    args.insert(args.end(), extra.begin(), extra.end());
    return vault_.run(args);
  }
  TempVault vault_;
};

TEST_F(AntenatiProgram, RunsTheAdapterAlike) {
  // Both ways must agree on each row: status 0 for success, 1 for a refused run (remote output,
  // missing project), 2 for an argument error.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string program_err;  // last line of the program's standard error
  } cases[] = {
      {{"--project", "p", "--json"}, 0, ""},
      {{"--project", "p", "--output-dir", "s3://bucket/raw"}, 1, "error: remote scheme not allowed: s3://"},
      {{"--project", "nosuch"}, 1, "error: project not found: nosuch"},
      {{"--project", "p", "--max-requests", "many"},
       2,
       "portal antenati run: error: argument --max-requests: invalid int value: 'many'"},
      {{"--mode", "cassette"}, 2, "portal antenati run: error: the following arguments are required: --project"},
  };
  for (const auto& c : cases) {
    RunResult alone = program(c.args);
    RunResult engine = through_mirn(c.args);
    // Only a successful run prints a packet line; it is checked before masking, so the real
    // identifier must be there.
    if (c.status == 0) {
      EXPECT_TRUE(alone.out.starts_with("antenati cassette: packet=ep_ant_")) << alone.out;
    }
    // Masked only after the prefix check, so the remaining comparison ignores the random
    // identifier.
    alone.out = without_packet_ids(alone.out);
    engine.out = without_packet_ids(engine.out);
    // The case's last argument (for example "many" or "cassette") is passed along with both
    // results, the expected status and the expected last error line.
    testing::expect_runs_alike(c.args.back(), alone, engine, c.status, c.program_err);
  }
  // Both successful runs wrote into the one vault: two packets, one blob.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(vault_.project("p") / "raw"), {}), 1);
}

// No fixture and no vault: the help texts are pinned in full, so any change to a description or
// option must be made here too.
TEST(AntenatiProgramHelp, ThePortalRootHoldsOnlyAntenati) {
  const struct {
    std::vector<std::string> args;
    std::string help;
  } cases[] = {
      {{"--help"},
       "usage: portal [-h] [--vault-root ROOT] {antenati} ...\n"
       "\n"
       "portal adapters (M6–M9)\n"
       "\n"
       "positional arguments:\n"
       "  {antenati}\n"
       "    antenati         Antenati IIIF → local disk only (no CDN/upload)\n"
       "\n"
       "options:\n"
       "  -h, --help         show this help message and exit\n"
       "  --vault-root ROOT  override vault root (else MIRN_VAULT_ROOT or ~/MirnVault)\n"},
      {{"antenati", "--help"},
       "usage: portal antenati [-h] {run} ...\n"
       "\n"
       "positional arguments:\n"
       "  {run}\n"
       "    run       pull IIIF into vault raw/ + HUMAN_GATE evidence packet\n"
       "\n"
       "options:\n"
       "  -h, --help  show this help message and exit\n"},
  };
  for (const auto& c : cases) {
    // Every help request must exit 0, write nothing to standard error, and match the text exactly;
    // args[0] labels a failure.
    const RunResult r = testing::run_binary(MIRN_PORTAL_ANTENATI_BIN, c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_EQ(r.out, c.help) << c.args[0];
  }
  // The command's own help is mirn's, below its usage lines.
  const RunResult alone = testing::run_binary(MIRN_PORTAL_ANTENATI_BIN, {"antenati", "run", "--help"});
  // The same help through mirn, run without a temp vault.
  const RunResult engine = testing::run_mirn({"portal", "antenati", "run", "--help"});
  ASSERT_EQ(alone.status, 0);
  EXPECT_TRUE(alone.out.starts_with("usage: portal antenati run [-h] --project PROJECT")) << alone.out;
  // Only the text from "\noptions:\n" onward is compared, since the usage lines above it may
  // differ; if either output lacks that marker, find gives npos and substr throws, which fails the
  // test.
  EXPECT_EQ(alone.out.substr(alone.out.find("\noptions:\n")), engine.out.substr(engine.out.find("\noptions:\n")));
}

}  // namespace
}  // namespace mirn::portal
