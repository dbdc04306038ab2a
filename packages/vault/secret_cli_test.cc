/*
 * End-to-end tests of the `vault secret` commands, each run as a separate process against a
 * temporary vault. They cover sealing, the registry listing, the audited reveal, the order in
 * which passphrase and value sources are tried, refused input and damaged files leaving everything
 * unchanged, file modes, and an independent decryption of the envelope. The fixture makes project
 * "p" before each test. Its helpers run commands through options(), which first unsets every
 * secret-related variable, and read or count what the project's files hold.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/regex.h"
#include "common/testing/harness.h"
#include "vault/envelope_testing.h"
#include "vault/secrets.h"

namespace mirn::vault {
namespace {

using mirn::testing::RunOptions;
using mirn::testing::RunResult;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr const char* kRightPass = "right horse";

// Runs never inherit the developer's own secret settings.
RunOptions options(Env env = {}, std::string stdin_data = "") {
  // A nullopt entry unsets the variable in the child; the names in env are applied afterwards, so
  // a case's own values win.
  RunOptions o;
  o.env = {{"MIRN_PASSPHRASE", std::nullopt},
           {"MIRN_PASSPHRASE_STDIN", std::nullopt},
           {"MIRN_SECRET_VALUE", std::nullopt},
           {"MIRN_SECRET_VALUE_STDIN", std::nullopt},
           {"MIRN_STRIP_EXTRA_PII", std::nullopt}};
  for (auto& [name, value] : env) o.env[name] = value;
  o.stdin_data = std::move(stdin_data);
  return o;
}

// Both secrets on standard input, as the desktop passes them.
RunOptions by_stdin(const std::string& passphrase, const std::string& value) {
  // Two lines: the passphrase first, then the value.
  return options({{"MIRN_PASSPHRASE_STDIN", "1"}, {"MIRN_SECRET_VALUE_STDIN", "1"}}, passphrase + "\n" + value + "\n");
}

std::vector<std::string> add_args(const std::string& project, const std::string& person = "@I1@") {
  return {"vault", "secret", "add", "--project", project, "--person", person, "--kind", "ssn"};
}

class SecretCommands : public ::testing::Test {
 protected:
  void SetUp() override { vault.create_project("p"); }

  std::string add(const std::string& value, const std::string& project = "p", const std::string& person = "@I1@") {
    // Every add goes through standard input with kRightPass, so all secrets in one envelope share
    // that passphrase.
    const RunResult r = vault.run(add_args(project, person), by_stdin(kRightPass, value));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A version-4 UUID (the '4' nibble, then a variant digit 8 to b) followed by the newline the
    // command prints.
    const Regex uuid4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n");
    EXPECT_TRUE(uuid4.fullmatch(r.out)) << r.out;
    // Drops the newline so that the id can be passed back as an argument.
    return r.out.substr(0, r.out.size() - 1);
  }
  RunResult reveal(const std::string& id, const RunOptions& o, const std::string& project = "p") {
    return vault.run({"vault", "secret", "reveal", "--project", project, id}, o);
  }
  RunResult list(const std::string& project = "p") {
    return vault.run({"vault", "secret", "registry", "list", "--project", project}, options());
  }
  std::string file(const std::string& rel, const std::string& project = "p") const {
    return mirn::testing::read_file(vault.project(project) / rel);
  }
  bool has(const std::string& rel, const std::string& project = "p") const {
    return std::filesystem::exists(vault.project(project) / rel);
  }
  // Counts occurrences of the quoted event name in the raw log. A failed reveal that wrote no
  // event leaves the count unchanged.
  std::size_t reveals_audited(const std::string& project = "p") const {
    const std::string log = file("audit/audit.log.jsonl", project), event = "\"secret_reveal\"";
    std::size_t n = 0;
    // Each search restarts one byte past the previous match, so every occurrence is counted once.
    for (auto at = log.find(event); at != std::string::npos; at = log.find(event, at + 1)) ++n;
    return n;
  }

  mirn::testing::TempVault vault;
};

TEST_F(SecretCommands, AddListAndAuditedReveal) {
  const std::string id = add("900-00-1234");
  // The registry holds only secret_id, person_xref, kind and last4, in that member order, never
  // the value.
  EXPECT_EQ(file("secrets/registry.json"),
            "{\n"
            "  \"secrets\": [\n"
            "    {\n"
            "      \"secret_id\": \"" +
                id +
                "\",\n"
                "      \"person_xref\": \"@I1@\",\n"
                "      \"kind\": \"ssn\",\n"
                "      \"last4\": \"1234\"\n"
                "    }\n"
                "  ]\n"
                "}\n");
  const RunResult listed = list();
  EXPECT_EQ(listed.status, 0);
  // The listing prints the secrets array alone, re-indented at top level.
  EXPECT_EQ(listed.out,
            "[\n"
            "  {\n"
            "    \"secret_id\": \"" +
                id +
                "\",\n"
                "    \"person_xref\": \"@I1@\",\n"
                "    \"kind\": \"ssn\",\n"
                "    \"last4\": \"1234\"\n"
                "  }\n"
                "]\n");

  const RunResult revealed = reveal(id, options({{"MIRN_PASSPHRASE", kRightPass}}));
  EXPECT_EQ(revealed.status, 0) << revealed.err;
  EXPECT_EQ(revealed.out, "900-00-1234\n");
  EXPECT_EQ(revealed.err, "");
  // After one reveal the log has a single line, so it parses as one JSON object; the add wrote no
  // event.
  const Json audit = json::parse(file("audit/audit.log.jsonl"));
  EXPECT_EQ(audit["event"], "secret_reveal");
  EXPECT_EQ(audit["object"], id);
  EXPECT_EQ(audit["actor"], "cli");
  // The audit verify counts exactly one event: the reveal.
  EXPECT_EQ(vault.run({"audit", "verify", "--project", "p"}).out, "ok: 1 events\n");
}

TEST_F(SecretCommands, EngineEnvelopeOpensWithAnIndependentDecryption) {
  const std::string first = add("900-00-1234");
  const std::string second = add("Jos\u00e9 321-54-9876", "p", "@I2@");
  const Json env = json::parse(file("secrets/identity.enc"));
  // The envelope is stored as pretty JSON with a final newline.
  EXPECT_EQ(file("secrets/identity.enc"), json::pretty(env) + "\n");
  // The plaintext is a JSON object keyed by secret id in sorted order, so the lower of the two ids
  // comes first.
  const auto [low, high] = std::minmax(first, second);
  const auto entry = [](const std::string& id, const char* xref, const char* value) {
    return "\"" + id + "\":{\"kind\":\"ssn\",\"person_xref\":\"" + xref + "\",\"value\":\"" + value + "\"}";
  };
  const std::string one = entry(first, "@I1@", "900-00-1234"), two = entry(second, "@I2@", "Jos\\u00e9 321-54-9876");
  EXPECT_EQ(independent::open_envelope(env, kRightPass),
            "{" + (low == first ? one + "," + two : two + "," + one) + "}");
  // A wrong passphrase gives nullopt instead of a plaintext.
  EXPECT_EQ(independent::open_envelope(env, "wrong"), std::nullopt);
}

// Sources are tried in this order: --passphrase, then standard input when MIRN_PASSPHRASE_STDIN is
// exactly "1", then MIRN_PASSPHRASE. An empty option or variable counts as absent. An empty stdin
// line is a real, wrong passphrase, and stdin at its end is an error with no fall-back to the
// environment.
TEST_F(SecretCommands, PassphraseComesFromTheFirstSourceThatApplies) {
  const std::string id = add("900-00-1234");
  const std::string required =
      "passphrase required: pass --passphrase, set MIRN_PASSPHRASE, or MIRN_PASSPHRASE_STDIN=1 with stdin\n";
  const std::string wrong = "wrong passphrase or corrupted envelope\n";
  struct Case {
    const char* what;
    std::vector<std::string> extra_args;
    Env env;
    std::string stdin_data;
    int status;
    std::string err;  // "" for a clean reveal
  };
  const std::string warning_prefix = "warning: --passphrase";
  // "\r\r\n" shows that every trailing carriage return is stripped, not just one.
  const std::vector<Case> cases = {
      {"option", {"--passphrase", kRightPass}, {}, "", 0, warning_prefix},
      {"environment", {}, {{"MIRN_PASSPHRASE", kRightPass}}, "", 0, ""},
      {"stdin line ending in CR LF", {}, {{"MIRN_PASSPHRASE_STDIN", "1"}}, std::string(kRightPass) + "\r\r\n", 0, ""},
      {"stdin without a final line feed", {}, {{"MIRN_PASSPHRASE_STDIN", "1"}}, kRightPass, 0, ""},
      {"stdin before environment",
       {},
       {{"MIRN_PASSPHRASE_STDIN", "1"}, {"MIRN_PASSPHRASE", "wrong"}},
       std::string(kRightPass) + "\n",
       0,
       ""},
      {"option before stdin",
       {"--passphrase", kRightPass},
       {{"MIRN_PASSPHRASE_STDIN", "1"}},
       "wrong\n",
       0,
       warning_prefix},
      {"empty option counts as absent", {"--passphrase", ""}, {{"MIRN_PASSPHRASE", kRightPass}}, "", 0, ""},
      {"empty stdin line is an empty passphrase",
       {},
       {{"MIRN_PASSPHRASE_STDIN", "1"}},
       "\n" + std::string(kRightPass) + "\n",
       1,
       wrong},
      {"stdin at its end",
       {},
       {{"MIRN_PASSPHRASE_STDIN", "1"}, {"MIRN_PASSPHRASE", kRightPass}},
       "",
       1,
       "passphrase required on stdin when MIRN_PASSPHRASE_STDIN=1\n"},
      {"switch other than 1", {}, {{"MIRN_PASSPHRASE_STDIN", "true"}}, std::string(kRightPass) + "\n", 1, required},
      {"empty environment value", {}, {{"MIRN_PASSPHRASE", ""}}, "", 1, required},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"vault", "secret", "reveal", "--project", "p", id};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const RunResult r = vault.run(args, options(c.env, c.stdin_data));
    EXPECT_EQ(r.status, c.status);
    // Standard output carries the value only on success.
    EXPECT_EQ(r.out, c.status == 0 ? "900-00-1234\n" : "");
    // The option's warning starts with a fixed prefix, is a single line, and never repeats the
    // passphrase.
    if (c.err.starts_with("warning:")) {
      EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
      EXPECT_EQ(r.err.find(kRightPass), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// The value is read after the passphrase. Each case checks the last4 recorded for it, and that
// standard error never shows the value.
TEST_F(SecretCommands, ValueComesAfterThePassphrase) {
  struct Case {
    const char* what;
    std::vector<std::string> extra_args;
    Env env;
    std::string stdin_data;
    std::string last4;  // as the registry list prints it
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"both on stdin, passphrase first",
       {},
       {{"MIRN_PASSPHRASE_STDIN", "1"}, {"MIRN_SECRET_VALUE_STDIN", "1"}},
       std::string(kRightPass) + "\r\n900-00-1111\r\n",
       "1111",
       ""},
      {"passphrase from the environment, value first line",
       {},
       {{"MIRN_PASSPHRASE", kRightPass}, {"MIRN_SECRET_VALUE_STDIN", "1"}},
       "900-00-2222\n",
       "2222",
       ""},
      {"option", {"--value", "900-00-3333"}, {{"MIRN_PASSPHRASE", kRightPass}}, "", "3333", "warning: --value"},
      {"environment, Arabic-Indic digits",
       {},
       {{"MIRN_PASSPHRASE", kRightPass},
        {"MIRN_SECRET_VALUE", "\u0669\u0660\u0660-\u0660\u0660-\u0661\u0662\u0663\u0664"}},
       "",
       "\\u0661\\u0662\\u0663\\u0664",
       ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh project for each case, "v0", "v1" and so on, so each listing holds one entry.
    const std::string project = "v" + std::to_string(n++);
    vault.create_project(project);
    std::vector<std::string> args = add_args(project);
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const RunResult r = vault.run(args, options(c.env, c.stdin_data));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.substr(0, c.warning.size()), c.warning);
    // Neither warnings nor errors may show the start of the value.
    EXPECT_EQ(r.err.find("900-00"), std::string::npos) << r.err;
    EXPECT_NE(list(project).out.find("\"last4\": \"" + c.last4 + "\""), std::string::npos) << list(project).out;
  }
}

// Each refused input exits 1 with no output, creates no identity.enc and leaves the registry
// byte-for-byte as it was.
TEST_F(SecretCommands, MissingOrRefusedInputWritesNothing) {
  const std::string registry = file("secrets/registry.json");
  struct Case {
    const char* what;
    Env env;
    std::string stdin_data;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"value line missing",
       {{"MIRN_PASSPHRASE_STDIN", "1"}, {"MIRN_SECRET_VALUE_STDIN", "1"}},
       "pw\n",
       "secret value required on stdin when MIRN_SECRET_VALUE_STDIN=1\n"},
      {"no value anywhere",
       {{"MIRN_PASSPHRASE", "pw"}},
       "",
       "secret value required: pass --value, set MIRN_SECRET_VALUE, or MIRN_SECRET_VALUE_STDIN=1 with stdin\n"},
      {"three digits",
       {{"MIRN_PASSPHRASE", "pw"}, {"MIRN_SECRET_VALUE", "ab-1-2-3"}},
       "",
       "secret value must contain at least 4 digits for last4\n"},
      {"superscripts are no decimal digits",
       {{"MIRN_PASSPHRASE", "pw"}, {"MIRN_SECRET_VALUE", "1\u00b2\u00b3\u2074"}},
       "",
       "secret value must contain at least 4 digits for last4\n"},
      {"empty value line",
       {{"MIRN_PASSPHRASE", "pw"}, {"MIRN_SECRET_VALUE_STDIN", "1"}},
       "\n",
       "secret value must contain at least 4 digits for last4\n"},
      {"empty passphrase line",
       {{"MIRN_PASSPHRASE_STDIN", "1"}, {"MIRN_SECRET_VALUE", "900-00-1234"}},
       "\n",
       "passphrase must not be empty\n"},
      {"value not UTF-8",
       {{"MIRN_PASSPHRASE", "pw"}, {"MIRN_SECRET_VALUE_STDIN", "1"}},
       "900-00-1234\xff\n",
       "secret value must be valid UTF-8 text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult r = vault.run(add_args("p"), options(c.env, c.stdin_data));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(has("secrets/identity.enc"));
    EXPECT_EQ(file("secrets/registry.json"), registry);
  }
}

// A later add must open the existing envelope, so a different passphrase fails without touching
// either file.
TEST_F(SecretCommands, WrongPassphraseOnALaterAddChangesNothing) {
  add("900-00-1234");
  const std::string envelope = file("secrets/identity.enc"), registry = file("secrets/registry.json");
  const RunResult r = vault.run(add_args("p"), by_stdin("another passphrase", "900-00-5678"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "wrong passphrase or corrupted envelope\n");
  EXPECT_EQ(file("secrets/identity.enc"), envelope);
  EXPECT_EQ(file("secrets/registry.json"), registry);
}

// After damage to the envelope, both reveal and add fail the same way, rewrite nothing and audit
// no reveal.
TEST_F(SecretCommands, DamagedFilesFailWithoutAuditOrWrites) {
  const std::string id = add("900-00-1234");
  const std::string envelope = file("secrets/identity.enc"), registry = file("secrets/registry.json");
  const auto damaged = [&](const char* member, const std::string& value) {
    Json env = json::parse(envelope);
    env[member] = value;
    return json::pretty(env) + "\n";
  };
  struct Case {
    const char* what;
    std::string envelope;
    std::string reveal_err, add_err;
  };
  const std::string wrong = "wrong passphrase or corrupted envelope\n";
  const std::vector<Case> cases = {
      {"aad names another project", damaged("aad", "q"), wrong, wrong},
      {"ct changed", damaged("ct", "AAAA" + json::parse(envelope)["ct"].get<std::string>().substr(4)), wrong, wrong},
      {"truncated", envelope.substr(0, envelope.size() / 2), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The damaged bytes replace the envelope in place for this case.
    std::ofstream(vault.project("p") / "secrets/identity.enc", std::ios::binary | std::ios::trunc) << c.envelope;
    const RunResult shown = reveal(id, options({{"MIRN_PASSPHRASE", kRightPass}}));
    const RunResult added = vault.run(add_args("p"), by_stdin(kRightPass, "900-00-5678"));
    for (const RunResult* r : {&shown, &added}) {
      EXPECT_EQ(r->status, 1);
      EXPECT_EQ(r->out, "");
      if (!c.reveal_err.empty())
        EXPECT_EQ(r->err, c.reveal_err);
      else
        EXPECT_NE(r->err.find("identity.enc"), std::string::npos) << r->err;  // the JSON reader's message
    }
    EXPECT_EQ(file("secrets/identity.enc"), c.envelope);
    EXPECT_EQ(file("secrets/registry.json"), registry);
    // The failed reveal wrote no audit event.
    EXPECT_EQ(reveals_audited(), 0u);
  }
}

// Reveal failures in order: no envelope yet, an id the envelope lacks, and a project that does not
// exist.
TEST_F(SecretCommands, RevealFailures) {
  const RunOptions pass = options({{"MIRN_PASSPHRASE", kRightPass}});
  RunResult r = reveal("0b6f", pass);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "identity envelope not found\n");

  add("900-00-1234");
  r = reveal("not-an-id", pass);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unknown secret_id: not-an-id\n");
  // An unknown id fails before the audit log is written.
  EXPECT_EQ(reveals_audited(), 0u);

  for (const RunResult& missing :
       {reveal("x", pass, "q"), list("q"), vault.run(add_args("q"), by_stdin(kRightPass, "900-00-1234"))}) {
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "project not found: q\n");
  }
}

// The envelope copied into "q" opens there, and the reveal is logged in q's audit log.
TEST_F(SecretCommands, EnvelopeMovedToAnotherProjectStillOpens) {
  const std::string id = add("900-00-1234");
  vault.create_project("q");
  std::filesystem::copy_file(vault.project("p") / "secrets/identity.enc", vault.project("q") / "secrets/identity.enc");
  const RunResult r = reveal(id, options({{"MIRN_PASSPHRASE", kRightPass}}), "q");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "900-00-1234\n");
  EXPECT_EQ(reveals_audited("q"), 1u);
}

// Under the usual umask, nothing of the secrets is readable by others: not the
// folder, not a file, not a temporary file while it is being written.
class RecordingEnv : public fs::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // Records the mode of each temporary file, keyed "<folder name>/<prefix>", then creates it as
  // usual.
  std::unique_ptr<fs::WritableFile> create_temp(const fs::Path& dir, std::string_view prefix, mode_t mode) override {
    modes[dir.filename().string() + "/" + std::string(prefix)] = mode;
    return EnvWrapper::create_temp(dir, prefix, mode);
  }
  std::map<std::string, mode_t> modes;
};

mode_t mode_of(const std::filesystem::path& path) {
  // Keeps only the permission bits, dropping the file type.
  return static_cast<mode_t>(std::filesystem::status(path).permissions() & std::filesystem::perms::all);
}

TEST_F(SecretCommands, SecretsAreForTheirOwnerAloneFromTheStart) {
  // With umask 022, a file made without an explicit mode would be readable by group and others.
  const mode_t old_mask = ::umask(022);
  const std::filesystem::path dir = vault.project("p") / "secrets";
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "registry.json"), 0600u);
  // A project made before: its folder and registry are closed by the next add.
  std::filesystem::permissions(dir, std::filesystem::perms(0755));
  std::filesystem::permissions(dir / "registry.json", std::filesystem::perms(0644));
  add("900-00-1234");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "registry.json"), 0600u);
  EXPECT_EQ(mode_of(dir / "identity.enc"), 0600u);

  RecordingEnv env(fs::Env::posix());
  // A direct add_secret through the recording Env shows that both temporary files are created 0600
  // before any data is written.
  add_secret(vault.handle(env).project("p"), "@I2@", "ssn", "900-00-5678", kRightPass);
  EXPECT_EQ(env.modes, (std::map<std::string, mode_t>{{"secrets/.identity.enc.tmp-", 0600},
                                                      {"secrets/.registry.json.tmp-", 0600}}));
  ::umask(old_mask);
}

TEST_F(SecretCommands, RegistryListNeedsNoPassphrase) {
  // Standard input at its end with MIRN_PASSPHRASE_STDIN=1 still succeeds, so listing reads no
  // passphrase.
  const RunResult empty = vault.run({"vault", "secret", "registry", "list", "--project", "p"},
                                    options({{"MIRN_PASSPHRASE_STDIN", "1"}}, ""));
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");

  struct Case {
    std::string registry;
    int status;
    std::string out;
  };
  // A null or missing secrets member lists as []. Entries are printed as stored, however few
  // members they have. Broken JSON, a top level that is no object, or secrets that are no array
  // exit 1 with a message.
  const std::vector<Case> cases = {
      {"{\"secrets\": null}", 0, "[]\n"},
      {"{}", 0, "[]\n"},
      {"{\"secrets\": [{\"secret_id\": \"s\", \"last4\": \"1234\"}]}", 0,
       "[\n  {\n    \"secret_id\": \"s\",\n    \"last4\": \"1234\"\n  }\n]\n"},
      {"{\"secrets\": ", 1, ""},
      {"[1]", 1, ""},
      {"{\"secrets\": \"x\"}", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry);
    std::ofstream(vault.project("p") / "secrets/registry.json", std::ios::trunc) << c.registry;
    const RunResult r = list();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.empty(), c.status == 0) << r.err;
  }
  // A missing registry file also lists as [].
  std::filesystem::remove(vault.project("p") / "secrets/registry.json");
  EXPECT_EQ(list().out, "[]\n");
}

}  // namespace
}  // namespace mirn::vault
