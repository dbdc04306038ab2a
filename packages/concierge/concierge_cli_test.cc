// The concierge commands run as a user would: the real engine in a temporary vault.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/clock.h"
#include "common/hash.h"
#include "common/json.h"
#include "common/paths.h"
#include "common/process.h"
#include "common/testing/harness.h"
#include "concierge/bundle.h"
#include "concierge/envelope.h"
#include "concierge/fake_age.h"
#include "concierge/tar_testing.h"

namespace mirn::concierge {
namespace {

namespace sfs = std::filesystem;
using ::mirn::testing::lines_of;
using ::mirn::testing::read_file;
using ::mirn::testing::RunOptions;
using ::mirn::testing::RunResult;
using ::mirn::testing::TempDir;
using ::mirn::testing::TempVault;
using testing::crafted_tar;
using testing::Member;

// The exact standard-error text expected whenever a run passes --passphrase.
const char* kArgvWarning =
    "warning: --passphrase leaves the passphrase in the argument list, where other programs can read it; prefer "
    "MIRN_PASSPHRASE_STDIN=1 with the passphrase on standard input\n";

// Passphrases go in on standard input, as the desktop hands them over.
RunOptions with_passphrase(const std::string& passphrase, const std::string& path = "") {
  // The trailing newline ends the line the program reads from standard input; an empty path leaves
  // PATH as RunOptions holds it.
  RunOptions o;
  o.env["MIRN_PASSPHRASE_STDIN"] = "1";
  if (!path.empty()) o.env["PATH"] = path;
  o.stdin_data = passphrase + "\n";
  return o;
}

// Every file and folder below a folder, with the bytes of files.
std::map<std::string, std::string> tree(const sfs::path& root) {
  // Keys are paths relative to root; values are "link", "dir" or a file's bytes, so comparing two
  // maps checks names, kinds and contents but not permissions or times.
  std::map<std::string, std::string> out;
  for (const auto& e : sfs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).string();
    out[rel] = e.is_symlink() ? "link" : e.is_directory() ? "dir" : read_file(e.path());
  }
  return out;
}

// Only direct entries of the vault root are checked, for any name starting ".import-", the scratch
// an import leaves if it does not clean up.
bool has_leftovers(const TempVault& v) {
  for (const auto& e : sfs::directory_iterator(v.root()))
    if (e.path().filename().string().starts_with(".import-")) return true;
  return false;
}

class ConciergeCli : public ::testing::Test {
 protected:
  // The explicit length keeps exactly the nine binary bytes, and the 0xE8 byte makes a file name
  // that is not UTF-8, so the round trip must carry names and bytes unchanged. no_age is an empty
  // folder used as PATH, so no age program can be found.
  void SetUp() override {
    v.create_project("rossi");
    v.dir().write("rossi/raw/scan.jpg", std::string("\xff\xd8\xff\xe0 jpeg", 9));
    v.dir().write("rossi/secrets/identity.enc", "{\"sealed\": true}\n");
    v.dir().write("rossi/notes/\xe8.txt", "not UTF-8 name\n");
    no_age = v.dir().path() / "no-age";
    sfs::create_directories(no_age);
  }
  // Every pack from this helper forces Fernet, so these tests do not depend on age being
  // installed.
  RunResult pack(std::vector<std::string> extra, const RunOptions& o) const {
    std::vector<std::string> args{"concierge", "pack", "--project", "rossi", "--fernet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return v.run(args, o);
  }
  TempVault v;
  sfs::path no_age;
};

TEST_F(ConciergeCli, FernetBundleRoundTripsTheProjectByteForByte) {
  const auto before = tree(v.project("rossi"));
  // Written after the snapshot: if pack carried .scratch into the bundle, the imported tree would
  // gain a key and the final comparison would fail.
  v.dir().write("rossi/.scratch/0123456789abcdef/part", "half a download");  // a run's, no part of the project
  const RunResult packed = pack({"--json", "--operator", "ann"}, with_passphrase("s3cret"));
  ASSERT_EQ(packed.status, 0) << packed.err;
  // The default output is the vault root, named after the project with the method's suffix.
  const sfs::path bundle = v.root() / "rossi-concierge-bundle.fernet";
  // The expected date is derived as the default is: the local date 90 days after now.
  const std::string destroy_by = clock::local_date_after_days(90, std::time(nullptr));
  EXPECT_EQ(lines_of(packed.out)[0],
            "packed project=rossi method=fernet destroy_by=" + destroy_by + " \u2192 " + bundle.string());
  // The JSON starts after the summary line, at the first '{'.
  const Json result = json::parse(packed.out.substr(packed.out.find('{')));
  // Comparing dumps also checks key order, not only the values.
  EXPECT_EQ(result.dump(), Json({{"project_id", "rossi"},
                                 {"bundle_path", bundle.string()},
                                 {"method", "fernet"},
                                 {"destroy_by", destroy_by},
                                 {"bytes", sfs::file_size(bundle)}})
                               .dump());
  const Json envelope = json::parse(read_file(bundle));
  EXPECT_EQ(envelope.begin().key(), "v");
  EXPECT_EQ(envelope["format"], "mirn-concierge-fernet");
  // Mode 0600: owner read and write only.
  EXPECT_EQ(sfs::status(bundle).permissions() & sfs::perms::all, sfs::perms::owner_read | sfs::perms::owner_write);
  // The pack event is the first audit line and records the --operator name as actor and the
  // retention date.
  const Json event = json::parse(lines_of(read_file(v.project("rossi") / "audit/audit.log.jsonl"))[0]);
  EXPECT_EQ(event["event"], "concierge.pack");
  EXPECT_EQ(event["object"], "rossi-concierge-bundle.fernet");
  EXPECT_EQ(event["actor"], "ann");
  EXPECT_EQ(event["destroy_by"], destroy_by);

  const RunResult imported = v.run({"concierge", "import", "--bundle", bundle.string(), "--project", "copy", "--json"},
                                   with_passphrase("s3cret"));
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(lines_of(imported.out)[0], "imported project=copy method=fernet \u2192 " + v.project("copy").string());
  auto after = tree(v.project("copy"));
  // Import adds RETENTION.md with its template filled: the method and date present, no "{{"
  // placeholder left.
  const std::string retention = after["RETENTION.md"];
  EXPECT_NE(retention.find("fernet"), std::string::npos);
  EXPECT_NE(retention.find(destroy_by), std::string::npos);
  EXPECT_EQ(retention.find("{{"), std::string::npos);
  after.erase("RETENTION.md");
  // The log gained the import event, vault.json the new id; everything else is as packed.
  const Json meta = json::parse(after["vault.json"]);
  EXPECT_EQ(meta["project_id"], "copy");
  EXPECT_EQ(meta.begin().key(), "schema_version");
  EXPECT_EQ(lines_of(after["audit/audit.log.jsonl"]).size(), 1u);
  for (const char* changed : {"vault.json", "audit/audit.log.jsonl"}) {
    after.erase(changed);
  }
  // Both sides drop the files import changes; everything else must match the snapshot byte for
  // byte.
  auto expected = before;
  expected.erase("vault.json");
  expected.erase("audit/audit.log.jsonl");
  EXPECT_EQ(after, expected);
  // The audit chain of the new project verifies with its single event.
  EXPECT_EQ(v.run({"audit", "verify", "--project", "copy"}).out, "ok: 1 events\n");
  EXPECT_FALSE(has_leftovers(v));

  // The same bundle again: the project is there, and stays as it is.
  const RunResult again =
      v.run({"concierge", "import", "--bundle", bundle.string(), "--project", "copy"}, with_passphrase("s3cret"));
  // A second import into the same id fails bare and leaves the existing log at one line.
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "project already exists: " + v.project("copy").string() + "\n");
  EXPECT_EQ(lines_of(read_file(v.project("copy") / "audit/audit.log.jsonl")).size(), 1u);
}

// Names with an extension stay as given, names without one get ".fernet" (".hidden" counts as
// having none), and an existing folder gets concierge-bundle.fernet inside it.
TEST_F(ConciergeCli, OutputNamesFollowTheSuffixRule) {
  const sfs::path out = v.dir().path() / "out";
  sfs::create_directories(out / "folder");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"b.bin", "b.bin"},
      {"noext", "noext.fernet"},
      {"x.tar.gz", "x.tar.gz"},
      {".hidden", ".hidden.fernet"},
      {"folder", "folder/concierge-bundle.fernet"},
  };
  for (const auto& [given, written] : cases) {
    // Each run passes the passphrase as an option with empty RunOptions, so it succeeds but must
    // print the argv warning.
    const RunResult r = pack({"--output", (out / given).string(), "--passphrase", "pw"}, {});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kArgvWarning);
    EXPECT_TRUE(sfs::is_regular_file(out / written)) << given;
  }
  // An output inside the project folder is refused before anything is written there.
  const RunResult inside = pack({"--output", v.project("rossi").string() + "/raw/b.fernet"}, with_passphrase("pw"));
  EXPECT_EQ(inside.status, 1);
  EXPECT_EQ(inside.err,
            "output must lie outside the project folder: " + v.project("rossi").string() + "/raw/b.fernet\n");
  EXPECT_FALSE(sfs::exists(v.project("rossi") / "raw/b.fernet"));
}

TEST_F(ConciergeCli, OpeningFailuresAreNamedAndLeaveNothing) {
  ASSERT_EQ(pack({}, with_passphrase("right")).status, 0);
  const sfs::path bundle = v.root() / "rossi-concierge-bundle.fernet";
  const std::string bytes = read_file(bundle);
  // Half the bytes of a good bundle: damaged, but still a Fernet envelope at the start.
  const auto cut = v.dir().write("cut.fernet", bytes.substr(0, bytes.size() / 2));
  const auto neither = v.dir().write("neither.bin", "garbage that is no bundle");
  ::mkfifo((v.dir().path() / "fifo").c_str(), 0600);
  // The fake age comes first on PATH, the system folders after it.
  const std::string fake_path = testing::install_fake_age(v.dir()).string() + ":/usr/bin:/bin";
  struct Case {
    sfs::path bundle;
    std::string path;  // PATH for the run
    std::string err;
  };
  const std::string wrong = "error: wrong passphrase or corrupt Fernet bundle\n";
  // A cut Fernet bundle reads as a wrong passphrase whether or not age is present; an unrecognised
  // file names the missing age program, or passes through age's own error with an "age: " prefix.
  // Missing, folder and FIFO paths fail bare, from the check before the passphrase is read.
  const std::vector<Case> cases = {
      {cut, no_age.string(), wrong},
      {cut, fake_path, wrong},
      {neither, no_age.string(), "error: " + std::string(kMissingAge) + "\n"},
      {neither, fake_path, "error: age: error: no identity matched any of the recipients\n"},
      {v.dir().path() / "fifo", no_age.string(), "bundle not found: " + (v.dir().path() / "fifo").string() + "\n"},
      {v.root(), no_age.string(), "bundle not found: " + v.root().string() + "\n"},
      {v.root() / "missing", no_age.string(), "bundle not found: " + (v.root() / "missing").string() + "\n"},
  };
  for (const Case& c : cases) {
    const RunResult r = v.run({"concierge", "import", "--bundle", c.bundle.string(), "--project", "n"},
                              with_passphrase("right", c.path));
    EXPECT_EQ(r.status, 1) << c.bundle;
    EXPECT_EQ(r.err, c.err) << c.bundle;
    // No failed import may leave project n behind.
    EXPECT_FALSE(sfs::exists(v.project("n")));
  }
  // A wrong passphrase gives the same text as corruption, with or without age on PATH.
  for (const std::string& path : {no_age.string(), fake_path}) {
    const RunResult r =
        v.run({"concierge", "import", "--bundle", bundle.string(), "--project", "n"}, with_passphrase("wrong", path));
    EXPECT_EQ(r.err, wrong);
  }
  // An empty line on standard input is refused bare, and no import scratch remains.
  const RunResult empty = v.run({"concierge", "import", "--bundle", bundle.string()}, with_passphrase(""));
  EXPECT_EQ(empty.err, "passphrase required\n");
  EXPECT_FALSE(has_leftovers(v));
}

TEST_F(ConciergeCli, RefusedArchivesLeaveNoHalfProject) {
  // Shared members: a top folder p and a minimal vault.json naming it.
  const Member top{"p", AE_IFDIR};
  const Member vault{"p/vault.json", AE_IFREG, "{\"project_id\": \"p\"}\n"};
  struct Case {
    std::string tar;
    std::string err;
  };
  // Traversal, an escaping link, an absolute name and a ".." folder are refused by member, with
  // the prefix; a missing vault.json or an empty tar fail bare. 700 bytes cuts the tar short, and
  // the zip signature is no tar. In the last case the refusal names the second member, shown as
  // "../".
  const std::vector<Case> cases = {
      {crafted_tar({top, vault, {"p/../evil", AE_IFREG, "x"}}),
       "error: refused bundle member 'p/../evil': name with a \"..\" component\n"},
      {crafted_tar({top, vault, {"p/out", AE_IFLNK, "../../etc"}}),
       "error: refused bundle member 'p/out': symbolic link leaves the project\n"},
      {crafted_tar({top, {"p/raw", AE_IFDIR}}), "import did not produce vault.json\n"},
      {crafted_tar({}), "empty bundle tar\n"},
      {crafted_tar({top, vault}).substr(0, 700), "error: cannot read bundle archive: Truncated tar archive\n"},
      {"PK\x03\x04zipzipzip", "error: cannot read bundle archive: Unrecognized archive format\n"},
      {crafted_tar({{"/abs", AE_IFREG, "x"}}), "error: refused bundle member '/abs': absolute name\n"},
      {crafted_tar({{"bad/", AE_IFDIR}, {"..", AE_IFDIR}}),
       "error: refused bundle member '../': name with a \"..\" component\n"},
  };
  // One envelope key for all: the salt is fixed, so each import derives once.
  const SealOverrides fixed{.salt = std::string(16, 'k')};
  // Each case overwrites the same crafted.fernet, and after each the vault must hold neither p nor
  // scratch.
  for (const Case& c : cases) {
    const auto bundle = v.dir().write("crafted.fernet", encrypt_bytes_fernet(c.tar, "pw", fixed));
    const RunResult r = v.run({"concierge", "import", "--bundle", bundle.string()}, with_passphrase("pw"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(sfs::exists(v.project("p")));
    EXPECT_FALSE(has_leftovers(v));
  }
  // A small bundle that would fill the disk: refused, naming the bound.
  const auto bomb = v.dir().write(
      "bomb.fernet", encrypt_bytes_fernet(crafted_tar({top, vault, {"p/zeros", AE_IFREG, std::string(8 << 20, '\0')}},
                                                      testing::Filter::kGzip),
                                          "pw", fixed));
  // 8 << 20 is 8388608 zero bytes, which gzip makes small; the bound is 100 times the bundle
  // file's size, and the message must name that product in bytes.
  const RunResult refused = v.run({"concierge", "import", "--bundle", bomb.string()}, with_passphrase("pw"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "error: refused bundle: it expands past 100 times its size (" +
                             std::to_string(100 * sfs::file_size(bomb)) + " bytes)\n");
  EXPECT_FALSE(sfs::exists(v.project("p")));
  EXPECT_FALSE(has_leftovers(v));

  // Several top folders: only the first one's members make the project.
  const auto two = v.dir().write(
      "two.fernet", encrypt_bytes_fernet(crafted_tar({top, vault, {"q/vault.json", AE_IFREG, "{}"}}), "pw", fixed));
  // With a second top folder q present, only p's members are extracted and q never appears.
  const RunResult r = v.run({"concierge", "import", "--bundle", two.string()}, with_passphrase("pw"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sfs::exists(v.project("p") / "vault.json"));
  EXPECT_FALSE(sfs::exists(v.project("q")));
}

TEST_F(ConciergeCli, AnEngineWithoutItsTarModuleSaysSoAndWritesNothing) {
  ASSERT_EQ(pack({}, with_passphrase("pw")).status, 0);
  const sfs::path bundle = v.root() / "rossi-concierge-bundle.fernet";
  const std::string log = read_file(v.project("rossi") / "audit/audit.log.jsonl");
  // A copy of the program with its data but no lib/mirn beside it.
  TempDir elsewhere;
  const sfs::path program = elsewhere.path() / "bin/mirn";
  sfs::create_directories(program.parent_path());
  sfs::copy_file(mirn::testing::mirn_binary(), program);
  const sfs::path data = elsewhere.path() / "share/mirn/packages/concierge/templates";
  sfs::create_directories(data.parent_path());
  sfs::create_directory_symlink(*paths::package_data("concierge", "templates"), data);
  const auto run = [&](std::vector<std::string> args) {
    // The vault root is passed before the family name, since run_binary gets no harness defaults.
    args.insert(args.begin(), {"--vault-root", v.root().string(), "concierge"});
    return mirn::testing::run_binary(program, args, with_passphrase("pw"));
  };
  const std::string missing = "archive support not available (" + (elsewhere.path() / "lib/mirn/mirn-tar.so").string();

  const RunResult packed =
      run({"pack", "--project", "rossi", "--fernet", "--out", (v.root() / "other.fernet").string()});
  // Pack fails with a bare message, writes no bundle and leaves the audit log exactly as it was.
  EXPECT_EQ(packed.status, 1);
  EXPECT_TRUE(packed.err.starts_with("cannot write bundle archive: " + missing)) << packed.err;
  EXPECT_FALSE(sfs::exists(v.root() / "other.fernet"));
  EXPECT_EQ(read_file(v.project("rossi") / "audit/audit.log.jsonl"), log);

  const RunResult imported = run({"import", "--bundle", bundle.string(), "--project", "copy"});
  EXPECT_EQ(imported.status, 1);
  // Import reports the same missing module, prefixed, and leaves neither the project nor scratch.
  EXPECT_TRUE(imported.err.starts_with("error: cannot read bundle archive: " + missing)) << imported.err;
  EXPECT_FALSE(sfs::exists(v.project("copy")));
  EXPECT_FALSE(has_leftovers(v));
}

TEST_F(ConciergeCli, AgeRunsOnATerminalOfItsOwn) {
  TempDir logs;
  const std::string path = testing::install_fake_age(v.dir()).string() + ":/usr/bin:/bin";
  // A space inside the passphrase must reach age intact.
  RunOptions o = with_passphrase("pass phrase", path);
  // The fake age writes one line to this log each time it reads a passphrase.
  o.env["FAKE_AGE_LOG"] = (logs.path() / "log").string();
  const RunResult packed = v.run({"concierge", "pack", "--project", "rossi"}, o);
  ASSERT_EQ(packed.status, 0) << packed.err;
  const sfs::path bundle = v.root() / "rossi-concierge-bundle.age";
  EXPECT_TRUE(read_file(bundle).starts_with("fake-age "));
  const RunResult imported = v.run({"concierge", "import", "--bundle", bundle.string(), "--project", "aged"}, o);
  ASSERT_EQ(imported.status, 0) << imported.err;
  // The retention table names age as the method.
  EXPECT_NE(read_file(v.project("aged") / "RETENTION.md").find("| age |"), std::string::npos);
  // Typed twice when sealing, once when opening, each time the given passphrase.
  const std::string digest = hash::sha256_hex("pass phrase").substr(0, 16);
  EXPECT_EQ(read_file(logs.path() / "log"), digest + "\n" + digest + "\n" + digest + "\n");

  struct Case {
    std::string mode;
    std::string err;
  };
  // Each mode makes the fake age fail differently; the short prompt timeout keeps the "never" case
  // quick, and no x.age may remain.
  const std::vector<Case> cases = {
      {"fail", "error: age: error: fake failure\n"},
      {"silent", "error: age encrypt failed\n"},
      {"thrice", "error: age asked for the passphrase more often than expected\n"},
      {"never", "error: age did not ask for the passphrase in time\n"},
  };
  for (const Case& c : cases) {
    RunOptions bad = o;
    bad.env["FAKE_AGE_MODE"] = c.mode;
    bad.env["MIRN_AGE_PROMPT_TIMEOUT"] = "0.5";
    const RunResult r =
        v.run({"concierge", "pack", "--project", "rossi", "--output", (logs.path() / "x").string()}, bad);
    EXPECT_EQ(r.status, 1) << c.mode;
    EXPECT_EQ(r.err, c.err) << c.mode;
    EXPECT_FALSE(sfs::exists(logs.path() / "x.age")) << c.mode;
  }
  // A tab is refused before age runs, and the earlier bundle of the same name must still be whole.
  RunOptions control = with_passphrase("tab\there", path);
  const RunResult r = v.run({"concierge", "pack", "--project", "rossi"}, control);
  EXPECT_EQ(r.err, "a passphrase with control characters cannot be passed to age\n");
  // The earlier bundle of that name is still whole.
  EXPECT_TRUE(read_file(bundle).starts_with("fake-age "));
}

TEST_F(ConciergeCli, ThePromptAsksTwiceWhenSealing) {
  // The program runs on a terminal where the answers are typed in order, one per prompt.
  process::TerminalOptions o;
  o.argv = {::mirn::testing::mirn_binary().string(),
            "--vault-root",
            v.root().string(),
            "concierge",
            "pack",
            "--project",
            "rossi",
            "--fernet"};
  o.answers = {"one", "two"};
  const process::TerminalResult mismatch = process::run_with_terminal(o);
  EXPECT_EQ(mismatch.exit_code, 1);
  // Different answers fail bare with status 1 and leave no bundle.
  EXPECT_EQ(mismatch.err, "passphrases do not match\n");
  EXPECT_FALSE(sfs::exists(v.root() / "rossi-concierge-bundle.fernet"));
  o.answers = {"same", "same"};
  const process::TerminalResult matched = process::run_with_terminal(o);
  EXPECT_EQ(matched.exit_code, 0) << matched.err;
  // The identity envelope's variable is not a bundle passphrase.
  o.argv = {::mirn::testing::mirn_binary().string(),
            "--vault-root",
            v.root().string(),
            "concierge",
            "import",
            "--bundle",
            (v.root() / "rossi-concierge-bundle.fernet").string(),
            "--project",
            "c"};
  // Opening asks once; MIRN_PASSPHRASE set to another value must not be used in place of the typed
  // answer.
  o.answers = {"same"};
  ::mirn::testing::ScopedEnv ignored("MIRN_PASSPHRASE", "other");
  const process::TerminalResult opened = process::run_with_terminal(o);
  EXPECT_EQ(opened.exit_code, 0) << opened.err;
}

// Runs a command line on a terminal that `script` provides, typing input there.
process::Result on_script_terminal(const std::string& command, const std::string& typed) {
  // script -qec runs the command on a pseudo-terminal, where age reads its passphrase, and sends
  // the typescript to /dev/null; typed input reaches that terminal through script's standard
  // input.
  return process::run({.argv = {"script", "-qec", command, "/dev/null"}, .stdin_data = typed, .timeout_seconds = 60});
}

TEST_F(ConciergeCli, RealAgeOpensOurBundlesAndWeOpenItsFiles) {
  // Without age the test is skipped locally but fails when CI is set.
  if (!process::which("age")) {
    if (std::getenv("CI")) FAIL() << "age is not installed: run scripts/install-deps";
    GTEST_SKIP() << "age is not installed (scripts/install-deps installs it)";
  }
  const RunResult packed = v.run({"concierge", "pack", "--project", "rossi"}, with_passphrase("real phrase"));
  ASSERT_EQ(packed.status, 0) << packed.err;
  const sfs::path bundle = v.root() / "rossi-concierge-bundle.age";
  const sfs::path tar = v.dir().path() / "opened.tar";
  const process::Result opened =
      on_script_terminal("age -d -o " + tar.string() + " " + bundle.string(), "real phrase\n");
  ASSERT_EQ(opened.exit_code, 0) << opened.out << opened.err;
  const process::Result listed = process::run({.argv = {"tar", "-tf", tar.string()}});
  EXPECT_NE(listed.out.find("rossi/vault.json\n"), std::string::npos) << listed.out;
  // RETENTION.md is the last member of the tar.
  EXPECT_TRUE(listed.out.ends_with("rossi/RETENTION.md\n"));

  const sfs::path theirs = v.dir().path() / "theirs.age";
  const process::Result sealed =
      on_script_terminal("age -p -o " + theirs.string() + " " + tar.string(), "their phrase\ntheir phrase\n");
  ASSERT_EQ(sealed.exit_code, 0) << sealed.out << sealed.err;
  const RunResult imported = v.run({"concierge", "import", "--bundle", theirs.string(), "--project", "theirs"},
                                   with_passphrase("their phrase"));
  ASSERT_EQ(imported.status, 0) << imported.err;
  // A bundle sealed by real age imports under a new id with method age, and the JPEG bytes arrive
  // unchanged.
  EXPECT_EQ(imported.out, "imported project=theirs method=age \u2192 " + v.project("theirs").string() + "\n");
  EXPECT_EQ(read_file(v.project("theirs") / "raw/scan.jpg"), read_file(v.project("rossi") / "raw/scan.jpg"));
}

}  // namespace
}  // namespace mirn::concierge
