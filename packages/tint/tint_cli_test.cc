// The command as a user runs it, with fake runners written by each test:
// no Java is needed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/testing/harness.h"
#include "tint/annotate.h"

namespace mirn::tint {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// A Tint install folder with a runner script, a private TMPDIR and PATH.
class FakeTint {
 public:
  // Creates the private TMPDIR up front. Runs get it as their temporary folder, and `tmp_is_empty`
  // needs it to exist even when no run ever used it.
  FakeTint() { std::filesystem::create_directories(tmp()); }
  // Scripts written at "tint/tint.sh" land in this folder, so passing `home()` as `--tint-home`
  // gives live mode a runner script to call.
  std::filesystem::path home() const { return dir_.path() / "tint"; }
  std::filesystem::path tmp() const { return dir_.path() / "tmp"; }
  // Fake runners write their records to "$TMPDIR/..". Since `run` sets TMPDIR to `tmp()`, that is
  // this test folder, and `file` reads those records back.
  std::filesystem::path file(const std::string& rel) const { return dir_.path() / rel; }
  // The body is written behind a `#!/bin/sh` line and then chmod-ed. The default 0755 makes it
  // executable, while 0644 gives the not-executable case. The same helper also writes plain data
  // files, which then start with that line.
  std::filesystem::path script(const std::string& rel, const std::string& body, mode_t mode = 0755) const {
    const std::filesystem::path p = dir_.write(rel, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), mode);
    return p;
  }
  // `emplace` only adds keys the caller left out, so a test's own `env` entries win. Every Tint
  // variable and JAVA_OPTS defaults to unset, so the host's values cannot reach the run. "tint
  // annotate" is put in front of the test's arguments.
  RunResult run(std::vector<std::string> args, RunOptions options = {}) const {
    options.env.emplace("TMPDIR", tmp().string());
    options.env.emplace("MIRN_TINT_HOME", std::nullopt);
    options.env.emplace("MIRN_TINT_JAVA", std::nullopt);
    options.env.emplace("MIRN_TINT_CP", std::nullopt);
    options.env.emplace("JAVA_OPTS", std::nullopt);
    args.insert(args.begin(), {"tint", "annotate"});
    return testing::run_mirn(args, options);
  }
  // The run's folder is gone whatever happened.
  bool tmp_is_empty() const { return std::filesystem::is_empty(tmp()); }

 private:
  TempDir dir_;
};

// This is a shell tail that writes a one-token sample reply to "$6". Live mode passes `-f json -i
// IN -o OUT`, so $6 is the output path. The offsets 0..5 count characters, and "Città" is five of
// them.
constexpr const char* kWritesSample =
    "out=$6\n"
    "cat > \"$out\" <<'EOF'\n"
    R"({"sentences": [{"tokens": [{"word": "Città", "ner": "LOC", "characterOffsetBegin": 0, "characterOffsetEnd": 5}]}]})"
    "\nEOF\n";

// Without `--mode`, the mock annotator runs. Its text output is a count line, one indented
// "[LABEL] text" line per entity, then the suggestions note.
TEST(TintCommand, TextLinesAndRawJson) {
  FakeTint t;
  RunResult r = t.run({"Nato a Milano il 3 marzo 1890"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "mode=mock entities=2\n  [LOC] Milano\n  [DATE] marzo\n"
            "note: suggestions only \u2014 never auto-merge into truth.ged\n");

  // "--" ends option parsing, so text starting with "-" is read as TEXT. The offsets count
  // characters, not bytes. In "-Perché a Sellia?", 'é' is index 6, so "Sellia" spans 10..16. The
  // expected bytes come from the same pretty printer, so key order and escaping must match
  // exactly.
  r = t.run({"--json", "--", "-Perché a Sellia?"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, json::pretty(Json{{"text", "-Perché a Sellia?"},
                                     {"entities", {{{"text", "Sellia"}, {"label", "LOC"}, {"start", 10}, {"end", 16}}}},
                                     {"mode", "mock"},
                                     {"skipped_reason", nullptr},
                                     {"raw_path", nullptr},
                                     {"auto_merge", false}},
                                json::Ascii::kRaw) +
                       "\n");

  // Standard input may hold bad bytes; a --file must be UTF-8.
  r = t.run({"--json", "-"}, {.stdin_data = "Milano \xff"});
  // An invalid byte read from standard input is replaced with U+FFFD rather than refused.
  EXPECT_EQ(json::parse(r.out)["text"], "Milano \ufffd");
  // `script` serves here only to write a file. The 0xff byte after the shell line still makes it
  // invalid UTF-8.
  const std::filesystem::path bad = t.script("bad.txt", "Milano \xff");
  r = t.run({"--file", bad.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "InvalidValueError: " + bad.string() + " is not valid UTF-8\n");
  // Only the prefix is checked for a missing file, since the rest of the message comes from the
  // system error.
  r = t.run({"--file", t.file("missing.txt").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("IoError: ")) << r.err;
}

// Argument-parser errors exit with 2, and refused values exit with 1.
TEST(TintCommand, RefusalsAndUsage) {
  FakeTint t;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 2, "error: provide TEXT or --file\n"},
      {{"   "}, 1, "text must be non-empty\n"},
      {{"--mode", "live", "Milano"}, 1, "live Tint requires MIRN_TINT_HOME or tint_home=\n"},
      {{"--mode", "live", "--tint-home", t.file("nowhere").string(), "Milano"},
       1,
       "Tint home is not a directory: " + t.file("nowhere").string() + "\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = t.run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.size();
    EXPECT_EQ(r.err, c.err);
  }
  // "auto" is not an accepted `--mode` choice, so the parser rejects it with status 2.
  const RunResult r = t.run({"--mode", "auto", "Milano"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("invalid choice"), std::string::npos) << r.err;
}

TEST(TintCommand, LiveScriptGetsItsVectorTheHeapCapAndTheTextInAFile) {
  FakeTint t;
  // The fake runner records its arguments and JAVA_OPTS, and copies the input file it got after
  // `-i`. It also records the octal modes of that file and its folder, then writes the sample
  // reply.
  t.script("tint/tint.sh",
           "printf '%s\\n' \"$@\" > \"$TMPDIR/../argv\"\n"
           "printf '%s' \"$JAVA_OPTS\" > \"$TMPDIR/../java_opts\"\n"
           "cp \"$4\" \"$TMPDIR/../in.txt\"\n"
           "stat -c %a \"$4\" \"$(dirname \"$4\")\" > \"$TMPDIR/../modes\"\n" +
               std::string(kWritesSample));
  // The shell metacharacters show that the text reaches the runner only inside a file. The copy
  // must equal the text byte for byte.
  const std::string text = "Nato a Città; rm -rf / $(reboot) `id`";
  // The padded text must arrive trimmed. JAVA_OPTS " -Dx=1 " comes out as "-Xmx2g  -Dx=1": the
  // heap cap goes first, the user's leading blank is kept and the trailing one is dropped.
  RunResult r = t.run({"--mode", "live", "--tint-home", t.home().string(), "--json", "  " + text + " "},
                      {.env = {{"JAVA_OPTS", " -Dx=1 "}}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json result = json::parse(r.out);
  EXPECT_EQ(result["mode"], "live");
  EXPECT_EQ(result["entities"], json::parse(R"([{"text": "Città", "label": "LOC", "start": 0, "end": 5}])"));
  const std::vector<std::string> argv = testing::lines_of(testing::read_file(t.file("argv")));
  ASSERT_EQ(argv.size(), 6u);
  EXPECT_EQ(argv[0], "-f");
  EXPECT_EQ(argv[1], "json");
  EXPECT_EQ(argv[2], "-i");
  // Each run gets its own "mirn-tint-" folder under TMPDIR, holding in.txt and out.json.
  EXPECT_TRUE(argv[3].starts_with((t.tmp() / "mirn-tint-").string())) << argv[3];
  EXPECT_EQ(std::filesystem::path(argv[3]).filename(), "in.txt");
  EXPECT_EQ(argv[4], "-o");
  EXPECT_EQ(std::filesystem::path(argv[5]).filename(), "out.json");
  EXPECT_EQ(testing::read_file(t.file("java_opts")), "-Xmx2g  -Dx=1");
  EXPECT_EQ(testing::read_file(t.file("in.txt")), text);
  // The input is 600 and its folder 700, so only the owner can read them.
  EXPECT_EQ(testing::read_file(t.file("modes")), "600\n700\n");
  // The run folder is removed once the run succeeds.
  EXPECT_TRUE(t.tmp_is_empty());

  // From MIRN_TINT_HOME, without JAVA_OPTS.
  r = t.run({"--mode", "live", "Città"}, {.env = {{"MIRN_TINT_HOME", t.home().string()}}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "mode=live entities=1\n  [LOC] Città\nnote: suggestions only \u2014 never auto-merge into truth.ged\n");
  EXPECT_EQ(testing::read_file(t.file("java_opts")), "-Xmx2g");
}

TEST(TintCommand, JavaRunsTheRunnerClassWithOneClassPathArgument) {
  FakeTint t;
  // With no tint.sh in the home, java is called as `-Xmx2g -cp CP CLASS -f json -i IN -o OUT`.
  // After `shift 9`, $1 is the tenth argument, the output path.
  const std::filesystem::path java = t.script("bin/java",
                                              "printf '%s\\n' \"$@\" > \"$TMPDIR/../argv\"\n"
                                              "set -- \"$@\"; shift 9; out=$1\n"
                                              "echo '{}' > \"$out\"\n");
  std::filesystem::create_directories(t.home() / "target" / "lib");
  const std::vector<std::string> live = {"--mode", "live", "--tint-home", t.home().string(), "Milano"};
  // This reads the third recorded argument, the value after `-cp`.
  const auto class_path = [&] { return testing::lines_of(testing::read_file(t.file("argv"))).at(2); };

  RunResult r = t.run(live, {.env = {{"MIRN_TINT_JAVA", java.string()}}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> argv = testing::lines_of(testing::read_file(t.file("argv")));
  ASSERT_EQ(argv.size(), 10u);
  EXPECT_EQ(argv[0], "-Xmx2g");
  EXPECT_EQ(argv[1], "-cp");
  EXPECT_EQ(argv[2], (t.home() / "target" / "lib" / "*").string());
  EXPECT_EQ(argv[3], "eu.fbk.dh.tint.runner.TintRunner");

  std::filesystem::create_directories(t.home() / "lib");
  r = t.run(live, {.env = {{"PATH", java.parent_path().string() + ":/usr/bin:/bin"}}});  // java found on PATH
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(class_path(), (t.home() / "lib" / "*").string());
  // MIRN_TINT_CP replaces the derived class path and is trimmed.
  r = t.run(live, {.env = {{"MIRN_TINT_JAVA", java.string()}, {"MIRN_TINT_CP", " a.jar:b/* "}}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(class_path(), "a.jar:b/*");

  // There is no java on PATH and no tint.sh, so live mode cannot start.
  r = t.run(live, {.env = {{"PATH", t.file("no-bin").string()}}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "java/tint.sh not found for Tint live mode (java)\n");
  std::filesystem::remove_all(t.home() / "lib");
  std::filesystem::remove_all(t.home() / "target");
  // With neither lib folder and no MIRN_TINT_CP, the error names the home and both ways out.
  r = t.run(live, {.env = {{"MIRN_TINT_JAVA", java.string()}}});
  EXPECT_EQ(r.err, "Tint lib/ not found under " + t.home().string() +
                       " (set MIRN_TINT_HOME to a Tint runner with lib/*, or set MIRN_TINT_CP)\n");
  EXPECT_TRUE(t.tmp_is_empty());
}

TEST(TintCommand, RunnerFailuresNeverFallBackToTheNeedles) {
  FakeTint t;
  // Runner messages are cut to 500 characters, so a 600-character detail shows only its first 500.
  const std::string long_detail(600, 'x');
  const struct {
    std::string body;
    std::string err;
  } cases[] = {
      {"echo 'out of heap' >&2; echo ignored; exit 3\n", "TintRunner failed (rc=3): out of heap\n"},
      {"echo '  only stdout  '; exit 1\n", "TintRunner failed (rc=1): only stdout\n"},
      {"echo " + long_detail + " >&2; exit 1\n", "TintRunner failed (rc=1): " + long_detail.substr(0, 500) + "\n"},
      {"kill -9 $$\n", "TintRunner failed (rc=-9): \n"},
      {"exit 0\n", "TintRunner produced no output file\n"},
      {"echo 'not json' > \"$6\"\n", ""},
      {"echo '[1]' > \"$6\"\n", "InvalidValueError: Tint output is not a JSON object\n"},
      {R"(echo '{"sentences": [{"tokens": [{"word": "Bari", "ner": "LOC", "characterOffsetEnd": "x"}]}]}' > "$6")"
       "\n",
       "invalid character offset in Tint output: 'x'\n"},
  };
  // The cases cover these rules. Stderr wins over stdout. Stdout is used, trimmed, when stderr is
  // empty. A signal shows as a negative rc with empty detail. Exit 0 with no file is an error.
  // Text that is not JSON, a non-object, or a non-numeric offset is refused. Every failure exits
  // 1, prints nothing and removes the run folder.
  for (const auto& c : cases) {
    t.script("tint/tint.sh", c.body);
    const RunResult r = t.run({"--mode", "live", "--tint-home", t.home().string(), "Milano"});
    EXPECT_EQ(r.status, 1) << c.body;
    EXPECT_EQ(r.out, "") << c.body;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << c.body;
    }
    EXPECT_FALSE(r.err.empty()) << c.body;
    EXPECT_TRUE(t.tmp_is_empty()) << c.body;
  }
  // A runner without execute permission is reported with its full path.
  t.script("tint/tint.sh", "exit 0\n", 0644);
  const RunResult r = t.run({"--mode", "live", "--tint-home", t.home().string(), "Milano"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Permission denied: " + (t.home() / "tint.sh").string() + "\n");
}

// `annotate` is called in-process, so TMPDIR and the class-path variable are set for this process
// rather than through RunOptions.
TEST(TintLive, ATimeOutEndsTheRunnerAndWhatItStarted) {
  FakeTint t;
  const testing::ScopedEnv tmp("TMPDIR", t.tmp().string());
  const testing::ScopedEnv no_cp(ENV_TINT_CP, std::nullopt);
  // The runner starts a background sleep, records its pid in "child", then sleeps itself. Only a
  // kill that reaches what the runner started ends both.
  t.script("tint/tint.sh", "sleep 300 & echo $! > \"$TMPDIR/../child\"\nsleep 300\n");
  try {
    annotate("Milano", "live", t.home().string(), {.runner_timeout_seconds = 1});
    FAIL() << "no time-out";
  } catch (const RootError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kRuntime);
    // The limit is printed with one decimal place, so 1 becomes "1.0".
    EXPECT_STREQ(e.what(), "TintRunner timed out after 1.0 seconds");
  }
  const std::string child = testing::lines_of(testing::read_file(t.file("child"))).at(0);
  EXPECT_TRUE(testing::process_ends(child));
  EXPECT_TRUE(t.tmp_is_empty());
}

}  // namespace
}  // namespace mirn::tint
