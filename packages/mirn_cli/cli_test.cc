/*
 * Tests the command-line front end by running the engine through the harness and checking its exit
 * status, standard output and standard error. Usage errors must exit with 2, print nothing on
 * standard output, and print a block that starts with "usage: " and ends in a given error line.
 * Help must exit with 0 and print only on standard output. The top-level help must list the
 * families in a fixed order. The version tests compare -V output with app_identity, also from
 * copies of the binary placed with and without a version file above them, and feed
 * parse_app_identity its source text directly.
 */
#include "mirn_cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/harness.h"

namespace mirn {
namespace {

using testing::run_mirn;
namespace stdfs = std::filesystem;

TEST(Root, UsageErrorsAndHelp) {
  // For status 2, err_tail is matched as a prefix of the last line of standard error, so a case
  // may leave off the rest of that line, as the invalid-choice case does. For status 0, out_has
  // only has to occur somewhere in standard output.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err_tail;  // last line of standard error
    std::string out_has;
  } cases[] = {
      {{}, 2, "mirn: error: the following arguments are required: family\n", ""},
      {{"project"}, 2, "mirn project: error: the following arguments are required: project_cmd\n", ""},
      {{"nosuch"}, 2, "mirn: error: argument family: invalid choice: 'nosuch'", ""},
      {{"project", "list", "--vault-root", "/x"}, 2, "mirn: error: unrecognized arguments: --vault-root /x\n", ""},
      {{"project", "list", "a", "b"}, 2, "mirn: error: unrecognized arguments: a b\n", ""},
      {{"audit", "verify"}, 2, "mirn audit verify: error: the following arguments are required: --project\n", ""},
      {{"project", "-h"}, 0, "", "list"},
      {{"--help"}, 0, "", "truth"},
      {{"audit", "verify", "--help"}, 0, "", "--project"},
  };
  for (const auto& c : cases) {
    const auto r = run_mirn(c.args);
    std::string joined;
    // The arguments joined with trailing spaces, e.g. "project list a b ", label any failure
    // message.
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(r.status, c.status) << joined << r.err;
    if (c.status == 2) {
      EXPECT_EQ(r.out, "") << joined;
      EXPECT_EQ(r.err.rfind("usage: ", 0), 0u) << joined << r.err;
      // Searching back from size()-2 skips the final newline and finds the one before the last
      // line. When standard error is a single line there is none: rfind gives npos, npos + 1 wraps
      // to 0, and the whole text is compared.
      const auto last = r.err.rfind('\n', r.err.size() - 2);
      EXPECT_EQ(r.err.substr(last + 1).rfind(c.err_tail, 0), 0u) << joined << r.err;
    } else {
      EXPECT_EQ(r.err, "") << joined;
      EXPECT_NE(r.out.find(c.out_has), std::string::npos) << joined << r.out;
    }
  }
}

// Given before the family, --vault-root is accepted, whereas the same option after "project list"
// is rejected in the table above.
TEST(Root, VaultRootBeforeTheFamilyRuns) {
  testing::TempDir dir;
  const auto r = run_mirn({"--vault-root", dir.path().string(), "project", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(Root, FamiliesAreListedInTheirFixedOrder) {
  const auto r = run_mirn({"--help"});
  std::size_t last = 0;
  for (const char* family :
       {"project",     "vault",  "intake",   "strip",   "htr",     "concierge", "playbook", "find",
        "share",       "portal", "wire",     "tint",    "ai",      "job",       "mail",     "assist",
        "citizenship", "kg",     "pipeline", "support", "archive", "extract",   "audit",    "truth"}) {
    // A family's own line, not a wrapped help text that names it.
    const auto at = r.out.find(std::string("\n    ") + family + " ");
    // ASSERT stops at the first missing family. Each later family must then be found at a strictly
    // greater offset, which proves the listed order.
    ASSERT_NE(at, std::string::npos) << family << "\n" << r.out;
    EXPECT_GT(at, last) << family;
    last = at;
  }
}

// Formats the expected -V line, e.g. version "1.2.3" and build 45 give "mirn 1.2.3 (build 45)\n".
std::string version_line(std::string_view version, long long build) {
  return "mirn " + std::string(version) + " (build " + std::to_string(build) + ")\n";
}

TEST(Version, ReadsTheCheckoutVersionFileOrFallsBack) {
  // This test and the engine lie below the same checkout's version file.
  const cli::AppIdentity checkout = cli::app_identity(fs::Env::posix());
  // The identity is computed here in the test process from the posix environment, and the engine's
  // -V output must match it exactly.
  EXPECT_EQ(run_mirn({"-V"}).out, version_line(checkout.version, checkout.build));

  // A program with no interface sources above it prints the built-in identity;
  // one below a version file that lacks APP_BUILD prints its version and the fallback build.
  testing::TempDir tree;
  stdfs::create_directories(tree.path() / "lone/bin");
  stdfs::copy_file(testing::mirn_binary(), tree.path() / "lone/bin/mirn");
  tree.write("kit/apps/desktop/src/lib/appVersion.ts", "export const APP_VERSION = \"2.4.0-rc1\";\n");
  stdfs::create_directories(tree.path() / "kit/build/bin");
  stdfs::copy_file(testing::mirn_binary(), tree.path() / "kit/build/bin/mirn");

  EXPECT_EQ(testing::run_binary(tree.path() / "lone/bin/mirn", {"-V"}).out,
            version_line(kFallbackVersion, kFallbackBuild));
  EXPECT_EQ(testing::run_binary(tree.path() / "kit/build/bin/mirn", {"-V"}).out,
            version_line("2.4.0-rc1", kFallbackBuild));
}

TEST(Version, ParsesAssignments) {
  // The table shows the parsing rules: an empty version or a non-numeric build is passed over for
  // a later assignment, and each field falls back on its own when no usable assignment of it
  // exists.
  const struct {
    const char* source;
    const char* version;
    long long build;
  } cases[] = {
      {"export const APP_VERSION = \"1.2.3\";\nexport const APP_BUILD = 45;", "1.2.3", 45},
      {"APP_VERSION=\"9\" APP_BUILD=7", "9", 7},
      {"APP_VERSION = \"\"; APP_VERSION = \"2.0\"", "2.0", kFallbackBuild},
      {"APP_BUILD = x; APP_BUILD = 12", kFallbackVersion.data(), 12},
      {"nothing here", kFallbackVersion.data(), kFallbackBuild},
  };
  for (const auto& c : cases) {
    const cli::AppIdentity id = cli::parse_app_identity(c.source);
    EXPECT_EQ(id.version, c.version) << c.source;
    EXPECT_EQ(id.build, c.build) << c.source;
  }
}

}  // namespace
}  // namespace mirn
