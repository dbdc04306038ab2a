// The engine run end to end through the headless driver, with scripted fake
// engines in place of mirn.
#include "headless/driver.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "ipc/spawn.h"
#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::FakeEngine;
using testing::request_line;
using testing::TempDir;

// Each run() or mirn_run() starts a fresh driver process in this temporary directory with env, so
// tests change env between calls to point MIRN_BIN at another engine.
class EngineRun : public ::testing::Test {
 protected:
  TempDir dir;
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"HOME", (dir.path() / "home").native()}};

  // Runs requests through one driver; returns the replies by id.
  std::map<int, Json> run(const std::vector<std::string>& lines) {
    // Replies are keyed by integer id, so every request these tests send uses an integer id; a
    // repeated id keeps the last reply.
    auto result = testing::serve(lines, env, dir);
    EXPECT_EQ(result.process.exit_code, 0) << result.process.err;
    std::map<int, Json> by_id;
    for (Json& reply : result.replies) {
      const int id = reply["id"].get<int>();
      by_id[id] = std::move(reply);
    }
    return by_id;
  }
  // The reply envelope of one mirn_run request.
  Json mirn_run(const std::string& request) {
    // Sends one mirn_run request with id 1, wrapping the request under args.req, and returns the
    // envelope from its value member.
    auto replies = run({request_line(1, "mirn_run", Json{{"req", json::parse(request)}})});
    EXPECT_TRUE(replies[1].contains("value")) << replies[1];
    return replies[1]["value"];
  }
  FakeEngine engine(const std::string& body) {
    // Points MIRN_BIN at a fake engine that runs the given shell body; the returned fake reads
    // back what its runs recorded: argv, env, stdin, cwd and run count.
    FakeEngine fake(dir, body);
    env["MIRN_BIN"] = fake.program().native();
    return fake;
  }
};

TEST_F(EngineRun, SecretsGoOnStandardInputOnly) {
  // The fake records its input and prints the value with spaces around it, so the reply shows the
  // printed text trimmed.
  const FakeEngine fake = engine("record_stdin; echo ' 0123-45-6789 '");
  env["MIRN_PASSPHRASE"] = "from-desktop";
  env["MIRN_SECRET_VALUE"] = "from-desktop";
  const Json reply = mirn_run(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "@I1@",
      "kind": "ssn", "value": "0123-45-6789", "passphrase": "correct horse"}})");
  // The passphrase comes first and the value second, each ending in a line feed; neither appears
  // in the argv below.
  EXPECT_EQ(fake.stdin_text(), "correct horse\n0123-45-6789\n");
  // The recorded environment holds only MIRN_BIN and the two *_STDIN switches; the desktop's
  // MIRN_PASSPHRASE and MIRN_SECRET_VALUE are not among them.
  const std::map<std::string, std::string> engine_env = {
      {"MIRN_BIN", env["MIRN_BIN"]}, {"MIRN_PASSPHRASE_STDIN", "1"}, {"MIRN_SECRET_VALUE_STDIN", "1"}};
  EXPECT_EQ(fake.env(), engine_env);
  const std::vector<std::string> argv = {"vault",    "secret", "add",    "--project", "p1",
                                         "--person", "@I1@",   "--kind", "ssn"};
  EXPECT_EQ(fake.argv(), argv);
  EXPECT_EQ(reply["meta"]["argv"], Json(argv));
  // The value comes back as the text the engine printed, never parsed.
  EXPECT_EQ(reply["data"], json::parse(R"({"raw": "0123-45-6789"})"));

  // Any other command gets an empty input and no switch, even with a passphrase.
  mirn_run(R"({"cmd": "truth.review", "projectId": "p1", "args": {"passphrase": "correct horse"}})");
  // The fake's readings now reflect this latest run.
  EXPECT_EQ(fake.stdin_text(), "");
  EXPECT_EQ(fake.env().count("MIRN_PASSPHRASE_STDIN"), 0u);
}

TEST_F(EngineRun, ExitStatusAndOutputBecomeTheReply) {
  struct Case {
    std::string body;
    std::string reply;  // the envelope without meta.durationMs
  };
  // Every case runs truth.packets, whose argv gains --json.
  const std::string argv = R"("meta":{"argv":["truth","packets","--project","p1","--json"])";
  // Empty output gives data {}, and JSON output is parsed and written back with its keys sorted; a
  // byte that is not UTF-8 becomes U+FFFD, and the text is kept under raw. On failure the message
  // is the trimmed stderr, else the trimmed stdout, else "mirn exited N", and stderr appears only
  // when the engine wrote some.
  const Case cases[] = {
      {"exit 0", R"({"ok":true,"data":{},)" + argv + R"(,"exitCode":0}})"},
      {"echo null", R"({"ok":true,"data":null,)" + argv + R"(,"exitCode":0}})"},
      {"echo 42", R"({"ok":true,"data":42,)" + argv + R"(,"exitCode":0}})"},
      {"echo '{\"z\":1,\"a\":[{\"y\":1,\"b\":2}]}'; echo warn >&2",
       R"({"ok":true,"data":{"a":[{"b":2,"y":1}],"z":1},)" + argv + R"(,"exitCode":0}})"},
      {"printf 'bad \\377 byte'", R"({"ok":true,"data":{"raw":"bad )"
                                  "\xef\xbf\xbd"
                                  R"( byte"},)" +
                                      argv + R"(,"exitCode":0}})"},
      {"exit 1",
       R"({"ok":false,"error":{"code":"MIRN_EXIT","message":"mirn exited 1"},)" + argv + R"(,"exitCode":1}})"},
      {"echo '  only out  '; exit 1",
       R"({"ok":false,"error":{"code":"MIRN_EXIT","message":"only out"},)" + argv + R"(,"exitCode":1}})"},
      {"echo out; echo ' err ' >&2; exit 3",
       R"({"ok":false,"error":{"code":"MIRN_EXIT","message":"err","stderr":"err"},)" + argv + R"(,"exitCode":3}})"},
      {"echo 'mirn: error: unrecognized arguments: --sha x' >&2; exit 2",
       R"({"ok":false,"error":{"code":"MIRN_EXIT","message":")" + std::string(kTooOldEngine) +
           R"(","stderr":"mirn: error: unrecognized arguments: --sha x"},)" + argv + R"(,"exitCode":2}})"},
      {"echo '{}'; kill -9 $$",
       R"({"ok":false,"error":{"code":"MIRN_EXIT","message":"{}"},)" + argv + R"(,"exitCode":-1}})"},
  };
  // An unknown-argument complaint from the parser is reported as kTooOldEngine, with the engine's
  // own line kept under stderr; an engine killed by a signal reports exitCode -1, with its stdout
  // as the message.
  for (const Case& c : cases) {
    engine(c.body);
    Json reply = mirn_run(R"({"cmd": "truth.packets", "projectId": "p1"})");
    // The duration varies from run to run, so it is checked for type and then removed before the
    // exact comparison.
    EXPECT_TRUE(reply["meta"]["durationMs"].is_number_unsigned()) << c.body;
    reply["meta"].erase("durationMs");
    EXPECT_EQ(json::compact_raw(reply), c.reply) << c.body;
  }
}

TEST_F(EngineRun, RefusalsStartNothingAndSpendNoToken) {
  const FakeEngine fake = engine("echo '{}'");
  // The token comes from one driver process and is spent in later ones, as
  // ATokenSurvivesARestartThroughTheNonceFile shows.
  auto replies = run({request_line(1, "mirn_issue_confirm_token", {})});
  const std::string token = replies[1]["value"];
  // Three refusals: a command id with a trailing space, a project id in capitals and a proposal id
  // holding a path. Each one comes back with an empty argv, exitCode -1 and durationMs 0.
  for (const char* request :
       {R"({"cmd": "truth.approve ", "projectId": "p1"})", R"({"cmd": "truth.approve", "projectId": "P1"})",
        R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposalId": "../x"}})"}) {
    Json args = json::parse(request);
    args["args"]["confirmToken"] = token;
    const Json reply = mirn_run(json::compact_raw(args));
    EXPECT_EQ(reply["meta"], json::parse(R"({"argv": [], "exitCode": -1, "durationMs": 0})")) << request;
  }
  // None of them started the engine, and the approval below succeeds with the same token, so a
  // refusal does not use it up.
  EXPECT_EQ(fake.runs(), 0);
  const Json approved = mirn_run(R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposalId": "prop_1",
      "confirmToken": ")" + token +
                                 R"("}})");
  EXPECT_EQ(approved["ok"], true) << approved;
  // The "--" before the proposal id keeps any value that begins with '-' from being read as an
  // option.
  EXPECT_EQ(fake.argv(), (std::vector<std::string>{"truth", "approve", "--project", "p1", "--", "prop_1"}));
}

TEST_F(EngineRun, GateLocatorAndStartFailures) {
  const FakeEngine fake = engine("echo '{}'");
  // Without a token the gate refuses, yet meta still shows the argv that would have run.
  const Json refused = mirn_run(R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposalId": "x"}})");
  EXPECT_EQ(refused["error"], json::parse(R"({"code": "CONFIRM_REQUIRED",
      "message": "confirmToken missing or invalid for gated command"})"));
  EXPECT_EQ(refused["meta"]["argv"], json::parse(R"(["truth", "approve", "--project", "p1", "--", "x"])"));

  // A token spent on an engine that cannot be found is gone.
  const std::string token = run({request_line(1, "mirn_issue_confirm_token", {})})[1]["value"];
  env["MIRN_BIN"] = dir.write("noexec", "x").native();
  const std::string approve = R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposalId": "x",
      "confirmToken": ")" + token +
                              R"("}})";
  // The reply names the path that failed the check.
  EXPECT_EQ(mirn_run(approve)["error"]["message"], "MIRN_BIN set but not executable: " + env["MIRN_BIN"]);
  env["MIRN_BIN"] = fake.program().native();
  // The same token now fails against a working engine, so the failed start consumed it.
  EXPECT_EQ(mirn_run(approve)["error"]["code"], "CONFIRM_REQUIRED");

  // A script whose interpreter does not exist fails at spawn, and errno's text ends the message.
  env["MIRN_BIN"] = testing::write_executable(dir, "badinterp", "#!/no/such/interpreter\n").native();
  EXPECT_EQ(mirn_run(R"({"cmd": "audit.verify", "projectId": "p1"})")["error"]["message"],
            "failed to spawn mirn (via MIRN_BIN): No such file or directory");
  // An argument over the system's limit is refused whole, not cut.
  env["MIRN_BIN"] = fake.program().native();
  // Linux refuses any single argument longer than 128 KiB with E2BIG, so a 200 KiB note cannot
  // start the engine.
  const Json big = mirn_run(R"({"cmd": "intake.add", "projectId": "p1", "args": {"paths": ["a"], "notes": ")" +
                            std::string(200 * 1024, 'n') + R"("}})");
  EXPECT_EQ(big["error"]["message"], "failed to spawn mirn (via MIRN_BIN): Argument list too long");
  // Across all these failures the working fake never ran.
  EXPECT_EQ(fake.runs(), 0);
}

TEST_F(EngineRun, AHungEngineIsEndedWithItsChildren) {
  // The fake starts a 300 s sleep in the background, writes its pid into the fake's record
  // directory and waits on it.
  const FakeEngine fake = engine("sleep 300 & echo $! > \"$rec/child\"; wait");
  // A one-second engine timeout ends the run long before the sleep would.
  env["MIRN_ENGINE_TIMEOUT"] = "1";
  const Json reply = mirn_run(R"({"cmd": "audit.verify", "projectId": "p1"})");
  EXPECT_EQ(reply["error"], json::parse(R"({"code": "WAIT", "message": "wait failed: timed out after 1 s"})"));
  std::ifstream in(fake.record_dir() / "child");
  pid_t child = 0;
  in >> child;
  ASSERT_GT(child, 0);
  // The kill is sent before the reply; its delivery may take a moment.
  const auto alive = [&] {
    // Reads the pid, command name and state from /proc/<pid>/stat; a missing file or state Z, a
    // zombie, counts as gone.
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z";
  };
  // Polls every 10 ms for up to 1000 rounds, about 10 s, before judging.
  for (int i = 0; i < 1000 && alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(alive()) << "the engine's child outlived the run";
}

TEST_F(EngineRun, OneEngineAtATimeEachAfterThePreviousReply) {
  // Each run notes how many replies the driver had written when it started.
  const Path out_log = dir.path() / "order.log";
  env["ORDER_LOG"] = out_log.native();
  // Each run counts the lines already in the driver's output as n, logs "start n", sleeps 0.1 s,
  // logs "end", then prints a pipeline run's output.
  engine(
      "n=$(cat \"$DRIVER_OUT\" 2>/dev/null | wc -l); echo \"start $n\" >> \"$ORDER_LOG\"; sleep 0.1; "
      "echo \"end\" >> \"$ORDER_LOG\"; echo 'pipeline job=j'; echo '{\"completed\": []}'");
  std::vector<std::string> lines;
  // Four identical pipeline.run requests, with ids 1 to 4.
  for (int i = 1; i <= 4; ++i)
    lines.push_back(request_line(i, "mirn_run", json::parse(R"({"req": {"cmd": "pipeline.run", "projectId": "p1",
        "args": {"shas": [")" + std::string(64, 'a') + R"("]}}})")));
  // The driver's output file is named by the fixture; reach it through a link.
  env["DRIVER_OUT"] = (dir.path() / "driver-out").native();
  // The last argument asks the fixture to expose its output file at dir/driver-out, which the fake
  // reads through DRIVER_OUT.
  auto result = testing::serve(lines, env, dir, {}, dir.path() / "driver-out");
  ASSERT_EQ(result.replies.size(), 4u);
  for (const Json& reply : result.replies) {
    ASSERT_TRUE(reply.contains("value")) << reply;
    EXPECT_EQ(json::member(reply["value"]["data"], "reads").size(), 1u) << reply;
  }
  std::ifstream in(out_log);
  std::vector<std::string> order;
  for (std::string l; std::getline(in, l);) order.push_back(l);
  // Strict alternation with counts 0 to 3 means no two engines overlapped and each one started
  // only after the previous reply was written.
  EXPECT_EQ(order, (std::vector<std::string>{"start 0", "end", "start 1", "end", "start 2", "end", "start 3", "end"}));
}

TEST_F(EngineRun, ATokenSurvivesARestartThroughTheNonceFile) {
  const FakeEngine fake = engine("echo '{}'");
  // The token is issued by one driver process, and each mirn_run below starts another.
  const std::string token = run({request_line(1, "mirn_issue_confirm_token", {})})[1]["value"];
  // A second driver process: only the nonce file knows the token.
  const std::string approve = R"({"cmd": "truth.approve", "projectId": "p1", "args": {"proposalId": "x",
      "confirmToken": ")" + token +
                              R"("}})";
  EXPECT_EQ(mirn_run(approve)["ok"], true);
  // The second use is refused because the token is single-use, and the fake ran only once.
  EXPECT_EQ(mirn_run(approve)["error"]["code"], "CONFIRM_REQUIRED");
  EXPECT_EQ(fake.runs(), 1);
}

TEST_F(EngineRun, RelativeVaultRootMeansTheDesktopsFolder) {
  const FakeEngine fake = engine("pwd");
  // A relative vaultRoot is resolved against dir, so argv[1] holds the absolute path and the
  // engine runs with dir as its working directory.
  const Json reply = mirn_run(R"({"cmd": "project.list", "vaultRoot": "vaults/mine"})");
  EXPECT_EQ(reply["meta"]["argv"][1], (dir.path() / "vaults/mine").native());
  EXPECT_EQ(fake.cwd(), dir.path().native());
}

TEST_F(EngineRun, AnEngineThatClosesItsInputOrFloodsItsOutput) {
  // This engine closes its input at once while the driver still has a 1 MiB secret to write; the
  // reply still carries the engine's output as raw text.
  engine("exec 0<&-; echo '{\"ok\": 1}'");
  EXPECT_EQ(mirn_run(R"({"cmd": "vault.secret.add", "projectId": "p1", "args": {"person": "p", "kind": "k",
      "value": ")" + std::string(1 << 20, '7') +
                     R"(", "passphrase": "pw"}})")["data"],
            json::parse(R"({"raw": "{\"ok\": 1}"})"));
  // 67108864 bytes is 64 MiB of 'x', plus a line feed; raw holds exactly 64 << 20 characters, so
  // the output is neither cut short nor keeps the line feed.
  engine("head -c 67108864 /dev/zero | tr '\\0' x; echo");
  const Json flood = mirn_run(R"({"cmd": "ai.pack", "projectId": "p1"})");
  EXPECT_EQ(flood["data"]["raw"].get<std::string>().size(), 64u << 20);
}

TEST(HeadlessDriver, ServeAnswersEveryLine) {
  TempDir dir;
  const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path().native()}};
  // Eleven lines, one of them blank, so ten replies in input order; they show how the driver
  // answers a malformed line, an unknown command, a missing or duplicate argument and a non-object
  // args.
  const auto result = testing::serve(
      {
          "not json",
          "[1, 2]",
          R"({"id": "a", "command": 5})",
          R"({"id": {"k": [1]}, "command": "mirn_nope"})",
          R"({"id": 2, "command": "mirn_run"})",
          R"({"id": 3, "command": "mirn_run", "args": {"req": null}})",
          R"({"id": 4, "command": "mirn_run", "args": {"req": {"cmd": "a", "cmd": "b"}}})",
          R"({"id": 5, "command": "mirn_run", "args": []})",
          R"({"id": 6, "id": 7, "command": "mirn_issue_confirm_token"})",
          "",
          R"({"id": 12345678901234567890123, "command": "mirn_run", "args": {"req": {"cmd": "nope"}}})",
      },
      env, dir);
  EXPECT_EQ(result.process.exit_code, 0);
  std::vector<std::string> lines;
  for (const Json& reply : result.replies) lines.push_back(json::compact_raw(reply));
  // The repeated id answers as 7, the last one, and the 23-digit id comes back with every digit.
  const std::vector<std::string> expected = {
      R"({"id":null,"error":"bad request line: parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'"})",
      R"({"id":null,"error":"bad request line: expected an object with a string command"})",
      R"({"id":"a","error":"bad request line: expected an object with a string command"})",
      R"({"id":{"k":[1]},"error":"unknown command: mirn_nope"})",
      R"({"id":2,"error":"mirn_run: missing argument req"})",
      R"({"id":3,"error":"mirn_run: argument req: invalid type: null, expected struct MirnRequest"})",
      R"({"id":4,"error":"mirn_run: argument req: duplicate field `cmd`"})",
      R"({"id":5,"error":"bad request line: args must be an object"})",
      R"({"id":7,"error":"bad request line: duplicate field `id`"})",
      R"({"id":12345678901234567890123,"value":{"ok":false,"error":{"code":"UNKNOWN_CMD","message":"unknown command (fail closed): nope"},"meta":{"argv":[],"exitCode":-1,"durationMs":0}}})",
  };
  EXPECT_EQ(lines, expected);
}

TEST(HeadlessDriver, CallModePrintsTheValueOrTheError) {
  TempDir dir;
  const auto call = [&](std::vector<std::string> args) {
    // Runs the built headless binary in call mode with a small fixed environment and no input.
    args.insert(args.begin(), {testing::headless_binary().native(), "--dev-checkout", "", "call"});
    return process::run({.argv = args,
                         .environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + dir.path().native()},
                         .input = process::Input::kNull});
  };
  auto r = call({"mirn_issue_confirm_token"});
  EXPECT_EQ(r.exit_code, 0);
  // A 36-character token printed as a JSON string: two quotes and a line feed make 39 bytes.
  EXPECT_EQ(r.out.size(), 36u + 3u);  // a JSON string and a line feed
  r = call({"mirn_run", R"({"req": ["citizenship.pathways"], "req": 1})"});
  EXPECT_EQ(r.exit_code, 1);
  // A repeated top-level member is blamed on the arguments text, not on req as an argument.
  EXPECT_EQ(r.err, "bad arguments: duplicate field `req`\n");
  r = call({"mirn_run", R"({"req": {"cmd": "project.list", "vaultRoot": ""}})"});
  // A request the desktop refuses still returns a value, the failure envelope, so call exits 0;
  // only errors before or from running the job give exit status 1.
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(
      r.out,
      R"({"ok":false,"error":{"code":"VALIDATION","message":"empty path"},"meta":{"argv":[],"exitCode":-1,"durationMs":0}})"
      "\n");
  for (const auto& [args, error] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"mirn_nope"}, "unknown command: mirn_nope\n"},
           {{"mirn_run"}, "mirn_run: missing argument req\n"},
           {{"mirn_run", "[]"}, "bad arguments: expected a JSON object\n"},
           {{"mirn_run", "{"},
            "bad arguments: parse error at line 1, column 2: syntax error while parsing object "
            "key - unexpected end of input; expected string literal\n"}}) {
    r = call(args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.err, error);
  }
}

}  // namespace
}  // namespace mirn::desktop
