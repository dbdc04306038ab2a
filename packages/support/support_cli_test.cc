// Black-box tests of `support pack`: the real mirn, its output line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/regex.h"
#include "common/testing/harness.h"
#include "common/version.h"

namespace mirn::support {
namespace {

using testing::lines_of;

using testing::Path;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// A run with none of the settings the pack reads, unless the test sets them.
RunOptions clean_env(std::map<std::string, std::optional<std::string>> extra = {}) {
  RunOptions options;
  for (const char* name :
       {"MIRN_SUPPORT_EMAIL", "MIRN_GUIDE_BASE", "MIRN_SUPPORT_PAGE", "MIRN_BIN", "MIRN_MIME_GATE", "MAGIC"})
    options.env[name] = std::nullopt;
  for (auto& [name, value] : extra) options.env[name] = value;
  return options;
}

std::vector<std::string> pack(const std::vector<std::string>& options, const RunOptions& env = clean_env(),
                              const Path& program = testing::mirn_binary()) {
  std::vector<std::string> args{"support", "pack"};
  args.insert(args.end(), options.begin(), options.end());
  const RunResult r = testing::run_binary(program, args, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("\n") && !r.out.ends_with("\n\n"));
  return lines_of(r.out);
}

TEST(SupportPack, HasItsThirtyEightLinesInOrder) {
  const std::vector<std::string> lines = pack({});
  ASSERT_EQ(lines.size(), 38u);
  const std::map<std::size_t, std::string> fixed = {
      {1, "# Mirn support pack"},
      {2, ""},
      {3, "- schema_version: 1"},
      {7, "- auto_upload: false"},
      {8, "- vault_included: false"},
      {9, ""},
      {10, "## How to send"},
      {11, ""},
      {12, "Email **support@mirn.example** and paste this whole block."},
      {13, "Please do **not** attach certificates, passport scans or SSNs."},
      {14, "Guides: https://mirn.example/guides \u00b7 Support: https://mirn.example/support"},
      {15, ""},
      {16, "## App / runtime"},
      {17, ""},
      {23, "- mirn_bin_basename: (unset)"},
      {24, "- mime_gate_on: True"},
      {25, "- sniffer_available: True"},
      {26, "- mime_gate_mode: sniffer"},
      {27, ""},
      {28, "## Engine (desktop)"},
      {29, ""},
      {30, "- engine_ok: (unknown \u2014 CLI-only)"},
      {31, "- via: (unknown \u2014 open Mirn Home and use Copy support pack)"},
      {32, ""},
      {33, "## Operator note (optional)"},
      {34, ""},
      {35, "*(none)*"},
      {36, ""},
      {37, "---"},
  };
  for (const auto& [n, text] : fixed) EXPECT_EQ(lines[n - 1], text) << "line " << n;

  const std::map<std::size_t, std::string> patterns = {
      {4, R"(- generated_utc: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"},
      {5, R"(- kit_version: .+)"},
      {6, R"(- kit_build: \d+)"},
      {18, R"(- toolchain: \S.*)"},
      {19, R"(- frozen_sidecar: (True|False))"},
      {20, R"(- platform: Linux)"},
      {21, R"(- platform_release: \S+)"},
      {22, R"(- machine: \S+)"},
      {38, R"(_Generated locally on \d{4}-\d\d-\d\d\. Mirn never sends this automatically\._)"},
  };
  for (const auto& [n, pattern] : patterns) {
    EXPECT_TRUE(Regex(pattern).fullmatch(lines[n - 1])) << "line " << n << ": " << lines[n - 1];
  }
}

TEST(SupportPack, AddressesAndEngineNameComeFromSettings) {
  const RunOptions env = clean_env({{"MIRN_SUPPORT_EMAIL", "help@kit.test"},
                                    {"MIRN_GUIDE_BASE", " https://guides.kit.test "},
                                    {"MIRN_SUPPORT_PAGE", "https://kit.test/help"},
                                    {"MIRN_BIN", " /Applications/Mirn.app/Contents/MacOS/mirn-aarch64 "}});
  const std::vector<std::string> lines = pack({}, env);
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(lines[11], "Email **help@kit.test** and paste this whole block.");
  EXPECT_EQ(lines[13], "Guides: https://guides.kit.test \u00b7 Support: https://kit.test/help");
  EXPECT_EQ(lines[22], "- mirn_bin_basename: mirn-aarch64");

  const RunResult help = testing::run_mirn({"support", "pack", "--help"}, env);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("help@kit.test"), std::string::npos) << help.out;

  EXPECT_EQ(pack({}, clean_env({{"MIRN_BIN", "  "}}))[22], "- mirn_bin_basename: (unset)");
}

TEST(SupportPack, NotesAndViaAreRedacted) {
  struct Case {
    std::string input;
    std::string redacted;
  };
  const std::vector<Case> cases = {
      {"my SSN 123-45-6789 is in /Users/anna/MirnVault/p1", "my SSN [REDACTED-ID] is in ~/[VAULT]/p1"},
      {"ids 123 45 6789, 123.45.6789, 123\u201345\u20146789, 123456789",
       "ids [REDACTED-ID], [REDACTED-ID], "
       "[REDACTED-ID], [REDACTED-ID]"},
      {"not ids: 1234-56-7890 and 123-45-67890", "not ids: 1234-56-7890 and 123-45-67890"},
      {"Payload: eyJhbGciOi.x sig=ab12 mysig=kept", "Payload=[REDACTED] sig=[REDACTED] mysig=kept"},
      {"saved in /projects/rossi/vault/tree.ged", "saved in [VAULT]/tree.ged"},
      {"C:\\Users\\anna\\Documents\\mirnvault\\x and /home/bob/notes", "~\\Documents[VAULT]x and ~/notes"},
      {"  trimmed  ", "trimmed"},
      {" \t ", "*(none)*"},
      {"bad byte \xff then 123-45-6789", "bad byte \ufffd then [REDACTED-ID]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::vector<std::string> lines = pack({"--note", c.input});
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_EQ(lines[34], c.redacted);
  }
  EXPECT_EQ(pack({"--via", "sidecar /Users/anna/bin"})[30], "- via: sidecar ~/bin");
}

TEST(SupportPack, EngineStatusAndViaWhenGivenOrNot) {
  struct Case {
    std::vector<std::string> options;
    std::string engine_ok;
    std::string via;
  };
  const std::string unknown_via = "- via: (unknown \u2014 open Mirn Home and use Copy support pack)";
  const std::vector<Case> cases = {
      {{}, "- engine_ok: (unknown \u2014 CLI-only)", unknown_via},
      {{"--engine-ok", "--via", "sidecar"}, "- engine_ok: True", "- via: sidecar"},
      {{"--no-engine-ok", "--via", ""}, "- engine_ok: False", unknown_via},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = pack(c.options);
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_EQ(lines[29], c.engine_ok);
    EXPECT_EQ(lines[30], c.via);
  }
}

TEST(SupportPack, ReportsTheGateMode) {
  // A copy of the program with no lib/mirn beside it has no content-type module.
  TempDir elsewhere;
  const Path alone = elsewhere.path() / "bin/mirn";
  std::filesystem::create_directories(alone.parent_path());
  std::filesystem::copy_file(testing::mirn_binary(), alone);
  struct Case {
    std::map<std::string, std::optional<std::string>> env;
    std::vector<std::string> lines;
    Path program = testing::mirn_binary();
  };
  const std::vector<Case> cases = {
      {{}, {"- mime_gate_on: True", "- sniffer_available: True", "- mime_gate_mode: sniffer"}},
      {{{"MAGIC", "/nonexistent/magic.mgc"}},
       {"- mime_gate_on: True", "- sniffer_available: False", "- mime_gate_mode: magic_byte_fallback"}},
      {{{"MIRN_MIME_GATE", "off"}},
       {"- mime_gate_on: False", "- sniffer_available: True", "- mime_gate_mode: sniffer"}},
      {{}, {"- mime_gate_on: True", "- sniffer_available: False", "- mime_gate_mode: magic_byte_fallback"}, alone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.string());
    const std::vector<std::string> lines = pack({}, clean_env(c.env), c.program);
    ASSERT_EQ(lines.size(), 38u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 23, lines.begin() + 26), c.lines);
  }
}

TEST(SupportPack, OutWritesThePackButNeverIntoAVault) {
  TempDir dir;
  const Path vault_root = dir.path() / "family-data";
  std::filesystem::create_directories(vault_root / "p");
  std::filesystem::create_directory_symlink(vault_root, dir.path() / "shortcut");
  struct Case {
    Path out;
    bool refused;
  };
  const std::vector<Case> cases = {
      {dir.path() / "home" / "mirnvault" / "pack.md", true},
      {dir.path() / "MIRNVAULT" / "deeper" / "pack.md", true},
      {vault_root / "p" / "pack.md", true},         // below the vault root in use, whatever its name
      {dir.path() / "shortcut" / "pack.md", true},  // the same place through a link
      {dir.path() / "vaults" / "new" / "pack.md", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out.string());
    const RunResult r = testing::run_mirn(
        {"--vault-root", vault_root.string(), "support", "pack", "--out", c.out.string()}, clean_env());
    if (c.refused) {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "error: refuse to write support pack under MirnVault\n");
      EXPECT_FALSE(std::filesystem::exists(c.out));
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out.string() + "\n");
    const std::vector<std::string> written = lines_of(testing::read_file(c.out));
    ASSERT_EQ(written.size(), 38u);
    EXPECT_EQ(written[0], "# Mirn support pack");
  }
}

// The program copied to <root>/<sub>/mirn, so that its version file (if any)
// lies where a source checkout would have it.
class CopiedProgram {
 public:
  explicit CopiedProgram(const std::optional<std::string>& version_file) {
    if (version_file) dir_.write("apps/desktop/src/lib/appVersion.ts", *version_file);
    std::filesystem::create_directories(dir_.path() / "bin");
    std::filesystem::copy_file(testing::mirn_binary(), program());
  }
  Path program() const { return dir_.path() / "bin" / "mirn"; }

 private:
  TempDir dir_;
};

TEST(SupportPack, KitIdentityOfAPackagedEngine) {
  const CopiedProgram packaged(std::nullopt);
  const std::vector<std::string> lines = pack({}, clean_env(), packaged.program());
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(lines[4], "- kit_version: " + std::string(kFallbackVersion));
  EXPECT_EQ(lines[5], "- kit_build: " + std::to_string(kFallbackBuild));
  EXPECT_EQ(lines[18], "- frozen_sidecar: True");
}

TEST(SupportPack, KitIdentityReadsEveryLineOfTheVersionFile) {
  const CopiedProgram checkout(
      "// APP_VERSION \"0.9\" was the first\n"
      "export const APP_VERSION = \"2.0.0-rc1\";\n"
      "export const APP_BUILD = 2 + 3;\n");
  const std::vector<std::string> lines = pack({}, clean_env(), checkout.program());
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(lines[4], "- kit_version: 2.0.0-rc1");
  EXPECT_EQ(lines[5], "- kit_build: 23") << "every digit after the first = is joined";
  EXPECT_EQ(lines[18], "- frozen_sidecar: False");

  const RunResult version = testing::run_binary(checkout.program(), {"-V"}, clean_env());
  EXPECT_EQ(version.out, "mirn 2.0.0-rc1 (build 2)\n") << "the engine's own version line reads the file its way";
}

}  // namespace
}  // namespace mirn::support
