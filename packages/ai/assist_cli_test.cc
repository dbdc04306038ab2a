// assist summarize through the real engine: the mock preview, and live mode
// against the test's stub of a chat-completions server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/json.h"
#include "common/testing/harness.h"
#include "common/testing/stub_server.h"
#include "common/text.h"

namespace mirn {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::StubRoute;
using testing::StubServer;
using testing::TempVault;
namespace stdfs = std::filesystem;

// The reply a chat-completions server gives when all goes well. The CLI prints the first choice's
// message content as the summary, so the live tests expect "- Rossi, Napoli" on stdout.
constexpr const char* kReply = R"({"choices": [{"message": {"role": "assistant", "content": "- Rossi, Napoli"}}]})";

// Wraps a temporary vault so that each call runs `assist summarize` with the given arguments.
struct AssistVault {
  RunResult summarize(std::vector<std::string> args, RunOptions options = {}) const {
    args.insert(args.begin(), {"assist", "summarize"});
    // Clears the four settings variables so the host's environment cannot choose the base, the
    // model or extra PII stripping. A value the test passes for one of these names is kept,
    // because emplace does not replace a key that is already present. The cases that set the base
    // or the model through the environment rely on this.
    for (const char* name : {"MIRN_OMLX_BASE", "OMLX_BASE", "MIRN_OMLX_MODEL", "MIRN_STRIP_EXTRA_PII"}) {
      options.env.emplace(name, std::nullopt);
    }
    // Runs the command inside the temporary vault and returns its exit status, stdout and stderr.
    return vault.run(args, options);
  }
  TempVault vault;
};

// The preview counts 21 characters: "# Rossi" is 7, the two LFs bring it to 9, "Napoli 1901"
// brings it to 20, and the last LF to 21. The printed preview joins the lines with single blanks.
TEST(AssistCli, MockPreviewsAndSendsNothing) {
  AssistVault v;
  const stdfs::path file = v.vault.dir().write("notes.md", "# Rossi\n\nNapoli 1901\n");
  // The settings would point at a server; mock mode never looks.
  const RunResult r = v.summarize({"--file", file.string()}, {.env = {{"MIRN_OMLX_BASE", "http://127.0.0.1:1/v1"}}});
  ASSERT_EQ(r.status, 0) << r.err;
  // The header line, the preview and the note line each end with one LF, and the note appears only
  // in mock output.
  EXPECT_EQ(r.out, "assist summarize mode=mock source=" + file.string() +
                       "\n[mock assist] Local omlx not called. Context preview (21 chars): # Rossi Napoli 1901\n"
                       "note: Set --mode live with omlx serving on MIRN_OMLX_BASE (default :8000/v1). Transkribus "
                       "remains primary HTR — no LLM-NAS.\n");

  // With a project and no file, the context pack is the text, and its source is reported as
  // "ai.pack".
  v.vault.create_project("p");
  const Json pack = json::parse(v.summarize({"--project", "p", "--json"}).out);
  // The JSON keys come in a fixed order. In mock mode "note" is present and "base" is not.
  EXPECT_EQ(testing::keys_of(pack), (std::vector<std::string>{"mode", "model", "summary", "note", "source"}));
  EXPECT_EQ(pack["source"], "ai.pack");
  EXPECT_NE(pack["summary"].get<std::string>().find("# Mirn AI context pack"), std::string::npos);
  // With --from-find, the find plan is rebuilt and written first, so both FIND.md and
  // find-plan.json exist afterwards, and the source is the Markdown path.
  const Json find = json::parse(v.summarize({"--project", "p", "--from-find", "--json"}).out);
  EXPECT_EQ(find["source"], (v.vault.project("p") / "playbook/FIND.md").string());
  EXPECT_TRUE(stdfs::exists(v.vault.project("p") / "playbook/find-plan.json"));

  // Undecodable bytes are read as U+FFFD.
  const stdfs::path latin = v.vault.dir().write("latin.txt", "citt\xe0 di Napoli\n");
  // The lone 0xE0 byte is not valid UTF-8, so reading the file turns it into the replacement
  // character instead of failing.
  EXPECT_NE(v.summarize({"--file", latin.string()}).out.find("citt\ufffd di Napoli"), std::string::npos);

  ::mkfifo((v.vault.dir().path() / "fifo").c_str(), 0600);
  // The file is one byte over the 64 MiB limit, so the size check rejects it before anything is
  // read.
  const stdfs::path huge = v.vault.dir().path() / "huge.md";
  { std::ofstream(huge.string()) << "x"; }
  stdfs::resize_file(huge, (std::uintmax_t{64} << 20) + 1);  // sparse: no disk taken
  // Errors raised by the command exit with 1 and the "error: " prefix. Errors from the argument
  // parser exit with 2 and carry their own wording. "--mod" matches the start of two options, so
  // it is ambiguous.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } failures[] = {
      {{}, 1, "error: need --project and/or --file\n"},
      {{"--project", "nosuch"}, 1, "error: project not found: nosuch\n"},
      {{"--file", (v.vault.dir().path() / "fifo").string()},
       1,
       "error: not a regular file: " + (v.vault.dir().path() / "fifo").string() + "\n"},
      {{"--file", huge.string()}, 1, "error: file too large for assist: " + huge.string() + "\n"},
      {{"--file", (v.vault.dir().path() / "missing.md").string()},
       1,
       "error: file not found: " + (v.vault.dir().path() / "missing.md").string() + "\n"},
      {{"--file", file.string(), "--base", "ftp://127.0.0.1"},
       1,
       "error: omlx base URL must be http(s), got scheme 'ftp' in 'ftp://127.0.0.1'\n"},
      {{"--file", file.string(), "--mod", "live"}, 2, "ambiguous option: --mod could match --mode, --model"},
      {{"--file", file.string(), "--mode", "maybe"}, 2, "invalid choice: 'maybe'"},
      // The modes are the two words exactly.
      {{"--file", file.string(), "--mode", " live"}, 2, "invalid choice: ' live'"},
      {{"--file", file.string(), "--mode", "LIVE"}, 2, "invalid choice: 'LIVE'"},
      {{"--file", file.string(), "--mode", " mock"}, 2, "invalid choice: ' mock'"},
  };
  // The message is checked as a substring, because the parser's errors carry more text around the
  // quoted part.
  for (const auto& c : failures) {
    const RunResult f = v.summarize(c.args);
    EXPECT_EQ(f.status, c.status) << f.err;
    EXPECT_NE(f.err.find(c.err), std::string::npos) << f.err;
  }
}

// In live mode the text is stripped on the client side, cut to a set length, and sent once to the
// loopback stub as a JSON POST.
TEST(AssistCli, LiveSendsTheStrippedTextToTheLoopbackServer) {
  AssistVault v;
  StubServer stub;
  stub.route("/v1/chat/completions", {.body = kReply});
  const std::string base = stub.base() + "/v1/";
  // The line holds a 900-series number and a few control bytes. It is then padded with 'x' up to
  // 15000 characters, counted by text::length and not by bytes.
  std::string text = "Applicant 900-12-3456 \x1b[2J born Napoli\n";
  text += std::string(15000 - text::length(text), 'x');
  const stdfs::path file = v.vault.dir().write("long.md", text);
  const RunResult r = v.summarize({"--file", file.string(), "--mode", "live", "--base", base, "--model", "m1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Live output has no note line: only the header and the model's content.
  EXPECT_EQ(r.out, "assist summarize mode=live source=" + file.string() + "\n- Rossi, Napoli\n");
  ASSERT_EQ(stub.requests().size(), 1u);
  const testing::StubRequest sent = stub.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("Accept"), "application/json");
  const Json body = json::parse(sent.body);
  EXPECT_EQ(testing::keys_of(body), (std::vector<std::string>{"model", "messages", "temperature"}));
  EXPECT_EQ(body["model"], "m1");
  EXPECT_EQ(body["temperature"], 0.2);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  const std::string user = body["messages"][1]["content"];
  // The user message is cut to 12000 characters out of the 15000 sent.
  EXPECT_EQ(text::length(user), 12000u);
  EXPECT_EQ(user.find("900-12-3456"), std::string::npos);
  // The stripped number keeps only its last four digits and stays in place at the start of the
  // message.
  EXPECT_EQ(user.rfind("Applicant XXX-XX-3456 ", 0), 0u) << user.substr(0, 40);
  // The body is ASCII: non-ASCII text travels escaped, with a blank after each comma and colon.
  EXPECT_NE(sent.body.find("\"model\": \"m1\", \"messages\": ["), std::string::npos);

  // The model setting is used whenever it is set, an empty value too.
  const Json j = json::parse(v.summarize({"--file", file.string(), "--mode", "live", "--json"},
                                         {.env = {{"MIRN_OMLX_BASE", base}, {"MIRN_OMLX_MODEL", ""}}})
                                 .out);
  // Live JSON carries "base" instead of "note".
  EXPECT_EQ(testing::keys_of(j), (std::vector<std::string>{"mode", "model", "base", "summary", "source"}));
  // A base taken from the environment with a trailing slash is reported without that slash.
  EXPECT_EQ(j["base"], stub.base() + "/v1");
  // An empty MIRN_OMLX_MODEL is sent as an empty model name and not replaced.
  EXPECT_EQ(json::parse(stub.requests()[1].body)["model"], "");
  EXPECT_EQ(v.summarize({"--file", file.string(), "--mode", "live", "--json", "--base", base}).status, 0);
  // With no model setting and no --model option, the request names the model "local".
  EXPECT_EQ(json::parse(stub.requests()[2].body)["model"], "local");

  // The project's registry names the secret; the pack is stripped a second time.
  v.vault.create_project("p");
  // A project in live mode sends the context pack, which was already stripped while it was built
  // and passes strip_for_llm once more.
  EXPECT_EQ(v.summarize({"--project", "p", "--mode", "live", "--base", base}).status, 0);
  EXPECT_NE(
      json::parse(stub.requests()[3].body)["messages"][1]["content"].get<std::string>().find("# Mirn AI context pack"),
      std::string::npos);
}

// Each failure must end with exit 1 and an empty stdout. The refused bases must never reach the
// stub.
TEST(AssistCli, LiveFailures) {
  AssistVault v;
  StubServer stub;
  const stdfs::path file = v.vault.dir().write("a.md", "text\n");
  const std::string url = stub.base() + "/v1/chat/completions";
  // Installs the given route, runs one live summary against it, and returns stderr.
  const auto error_of = [&](StubRoute route) {
    stub.route("/v1/chat/completions", std::move(route));
    const RunResult r = v.summarize({"--file", file.string(), "--mode", "live", "--base", stub.base() + "/v1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    return r.err;
  };
  // Replies of the wrong shape are echoed as a Python-style literal with single quotes.
  EXPECT_EQ(error_of({.body = R"({"id": "x"})"}), "error: unexpected omlx response shape: {'id': 'x'}\n");
  EXPECT_EQ(error_of({.body = R"({"choices": [{"message": {"content": 5}}]})"}),
            "error: unexpected omlx response shape: {'choices': [{'message': {'content': 5}}]}\n");
  // An HTTP error body is cut to its first 400 characters.
  EXPECT_EQ(error_of({.status = 500, .body = std::string(1000, 'e')}),
            "error: omlx HTTP 500: " + std::string(400, 'e') + "\n");
  // A redirect is reported as an HTTP 302 error instead of being followed.
  EXPECT_EQ(error_of({.redirect_to = "http://127.0.0.1:1/"}).rfind("error: omlx HTTP 302: ", 0), 0u);
  EXPECT_EQ(error_of({.body = "not json"}), "error: omlx returned invalid JSON\n");
  EXPECT_EQ(error_of({.body = "{\"a\": \"\xff\"}"}), "error: omlx reply is not valid UTF-8\n");
  // One byte over 8 MiB is refused as too large.
  EXPECT_EQ(error_of({.body = std::string((8 << 20) + 1, ' ')}), "error: omlx reply too large (over 8388608 bytes)\n");
  // Each of the seven error_of calls above sent exactly one request.
  EXPECT_EQ(stub.requests().size(), 7u);

  // The temporary server is destroyed at the end of this statement, so its port is closed when the
  // command connects to it.
  const std::string closed = "http://127.0.0.1:" + std::to_string(StubServer().port()) + "/v1";
  const RunResult gone = v.summarize({"--file", file.string(), "--mode", "live", "--base", closed});
  // The message names the full endpoint and how to recover. The text after the final colon comes
  // from the connection error, so only the prefix is compared.
  EXPECT_EQ(gone.err.rfind("error: omlx unreachable at " + closed +
                               "/chat/completions — start omlx (`omlx serve`) or use --mode mock: ",
                           0),
            0u)
      << gone.err;

  // In the first base, the text before '@' is user info, so the host is the name after '@'.
  // Neither host is loopback.
  for (const std::string remote : {"http://127.0.0.1@evil.test/v1", "https://models.example.test/v1"}) {
    const RunResult r = v.summarize({"--file", file.string(), "--mode", "live", "--base", remote});
    EXPECT_EQ(r.err, "error: refusing non-loopback omlx base '" + remote +
                         "': local assist sends to loopback only (127.0.0.1, localhost, ::1) — pass "
                         "--allow-remote-data to opt in\n");
  }
  // --allow-remote-data accepts a non-loopback host, but only over https.
  const RunResult plain = v.summarize(
      {"--file", file.string(), "--mode", "live", "--base", "http://models.example.test/v1", "--allow-remote-data"});
  EXPECT_EQ(plain.err,
            "error: refusing plain-http omlx base 'http://models.example.test/v1': remote data goes over https only\n");
  // Still seven requests: refused bases are rejected before any connection is made.
  EXPECT_EQ(stub.requests().size(), 7u);

  // What the server sends reaches the terminal escaped and bounded.
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J";
  // The same control bytes as the string above, written out as the \xNN escapes the CLI prints in
  // their place.
  const std::string escaped = "\\x1b]0;owned\\x07\\x1b[2J";
  EXPECT_EQ(error_of({.status = 500, .body = hostile}), "error: omlx HTTP 500: " + escaped + "\n");
  // Shown text is capped at 1000 characters. "{'id': '" takes 8, which leaves 992 'x' before the
  // ellipsis.
  EXPECT_EQ(error_of({.body = json::line(Json{{"id", std::string(5000, 'x')}})}),
            "error: unexpected omlx response shape: {'id': '" + std::string(992, 'x') + "\u2026\n");
  // Eight MiB of empty choices: the first one alone is kept, and shown.
  std::string many = "{\"choices\": [{}";
  while (many.size() < (8 << 20) - 8) many += ", {}";
  many += "]}";
  EXPECT_EQ(error_of({.body = many}), "error: unexpected omlx response shape: {'choices': [{}]}\n");
  // 200001 numbers are under 8 MiB in bytes, but over the limit of 131072 parsed values.
  std::string values = "{\"junk\": [0";
  for (int i = 0; i < 200000; ++i) values += ",0";
  EXPECT_EQ(error_of({.body = values + "]}"}), "error: omlx reply too large (more than 131072 values)\n");
  // The summary is cut at 1000 raw characters before escaping. "- Rossi\n" takes 8, the raw
  // control string takes 14, and its LF takes 1, which leaves 977 's' before the ellipsis.
  const std::string summary = "- Rossi\n" + hostile + "\n" + std::string(2000, 's');
  stub.route("/v1/chat/completions",
             {.body = json::line(Json{{"choices", Json::array({{{"message", {{"content", summary}}}}})}})});
  const RunResult shown = v.summarize({"--file", file.string(), "--mode", "live", "--base", stub.base() + "/v1"});
  EXPECT_EQ(shown.out, "assist summarize mode=live source=" + file.string() + "\n- Rossi\n" + escaped + "\n" +
                           std::string(1000 - 8 - 14 - 1, 's') + "\u2026\n");
}

}  // namespace
}  // namespace mirn
