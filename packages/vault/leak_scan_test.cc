// Every way a secret travels through the engine, then a scan of every file of
// the vault and of every output for the plain values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/testing/harness.h"
#include "common/text.h"

namespace mirn::vault {
namespace {

using mirn::testing::RunOptions;
using mirn::testing::RunResult;

// One passphrase seals all three values, so a single reveal can open any of them.
constexpr const char* kPass = "scan passphrase";

// A value as it could appear anywhere: as typed, JSON-escaped, digits only.
std::vector<std::string> forms_of(const std::string& value) {
  // append_string writes the value as a quoted JSON string; the substr below drops the two quotes,
  // leaving only the escaped text.
  std::string escaped;
  json::append_string(escaped, value);
  return {value, escaped.substr(1, escaped.size() - 2), text::decimal_digits(value)};
}

TEST(LeakScan, NoPlainSecretOutsideTheCiphertext) {
  mirn::testing::TempVault vault;
  vault.create_project("p");
  // The three values take different routes in: standard input, the environment and argv. The
  // non-ASCII letters and dashes make the escaped form differ from the plain one.
  const std::vector<std::string> values = {"900-00-1234", "Ren\u00e9e 321\u201354\u20139876", "078 05 1120"};
  // Each run starts with all four secret variables unset, so the test's own environment can never
  // supply a passphrase or value. The entries in extra then override those defaults.
  const auto env = [](std::map<std::string, std::optional<std::string>> extra) {
    RunOptions o;
    o.env = {{"MIRN_PASSPHRASE", std::nullopt},
             {"MIRN_PASSPHRASE_STDIN", std::nullopt},
             {"MIRN_SECRET_VALUE", std::nullopt},
             {"MIRN_SECRET_VALUE_STDIN", std::nullopt}};
    for (auto& [k, v] : extra) o.env[k] = v;
    return o;
  };
  const std::vector<std::string> add = {"vault",    "secret", "add",    "--project", "p",
                                        "--person", "@I1@",   "--kind", "ssn"};

  std::vector<RunResult> quiet;  // runs whose output must hold no value
  RunOptions by_stdin = env({{"MIRN_PASSPHRASE_STDIN", "1"}, {"MIRN_SECRET_VALUE_STDIN", "1"}});
  by_stdin.stdin_data = std::string(kPass) + "\n" + values[0] + "\n";
  quiet.push_back(vault.run(add, by_stdin));
  quiet.push_back(vault.run(add, env({{"MIRN_PASSPHRASE", kPass}, {"MIRN_SECRET_VALUE", values[1]}})));
  std::vector<std::string> by_argv = add;
  by_argv.insert(by_argv.end(), {"--value", values[2], "--passphrase", kPass});
  quiet.push_back(vault.run(by_argv, env({})));
  // ASSERT stops the scan before it looks at a vault that was only partly filled.
  for (const RunResult& r : quiet) ASSERT_EQ(r.status, 0) << r.err;

  const Json registry = json::parse(mirn::testing::read_file(vault.project("p") / "secrets/registry.json"));
  const std::string first = registry["secrets"][0]["secret_id"];
  // The one run that must print a value; it is kept out of quiet.
  const RunResult revealed =
      vault.run({"vault", "secret", "reveal", "--project", "p", first}, env({{"MIRN_PASSPHRASE", kPass}}));
  EXPECT_EQ(revealed.out, values[0] + "\n");
  // A wrong passphrase must fail without showing anything of the envelope.
  quiet.push_back(vault.run({"vault", "secret", "reveal", "--project", "p", first}, env({{"MIRN_PASSPHRASE", "no"}})));
  quiet.push_back(vault.run({"vault", "secret", "registry", "list", "--project", "p"}, env({})));
  quiet.push_back(vault.run({"vault", "view", "--project", "p", "--tier", "identity_secret"}, env({})));
  quiet.push_back(vault.run({"vault", "hygiene", "--project", "p"}, env({})));
  // Text holding the first and third values and the second value's digits with ASCII hyphens;
  // strip must not print any of them back.
  const std::string model_bound = "SSNs: " + values[0] + ", 321-54-9876 and " + values[2] + ".";
  quiet.push_back(vault.run({"strip", "text", "--project", "p", "--extra-pii", model_bound}, env({})));
  RunOptions piped = env({});
  piped.stdin_data = model_bound;
  // "-" makes strip read its text from standard input.
  quiet.push_back(vault.run({"strip", "text", "--project", "p", "-"}, piped));
  quiet.push_back(vault.run({"audit", "verify", "--project", "p"}, env({})));

  for (const std::string& value : values) {
    for (const std::string& form : forms_of(value)) {
      SCOPED_TRACE(form);
      for (const RunResult& r : quiet) {
        EXPECT_EQ(r.out.find(form), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(form), std::string::npos) << r.err;
      }
      for (const auto& entry : std::filesystem::recursive_directory_iterator(vault.root())) {
        if (!entry.is_regular_file()) continue;
        std::string bytes = mirn::testing::read_file(entry.path());
        // The ciphertext member is dropped before the search, so that random ciphertext bytes
        // cannot match by chance. The rest of the envelope must still hold no form of the value.
        if (entry.path().filename() == "identity.enc") {
          Json envelope = json::parse(bytes);
          envelope.erase("ct");
          bytes = envelope.dump();
        }
        EXPECT_EQ(bytes.find(form), std::string::npos) << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace mirn::vault
