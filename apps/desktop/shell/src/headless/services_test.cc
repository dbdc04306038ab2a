// The desktop's own services through the headless driver, as the interface
// reaches them: previews, openers, status probes, notes and file picking.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "common/fs.h"
#include "common/testing/harness.h"
#include "ipc/preview.h"
#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::LiveDriver;
using testing::TempDir;

// A fake xdg-open first on PATH appends each of its arguments as a line to `opened`, so tests can
// see what the driver asked to open.
class Services : public ::testing::Test {
 protected:
  TempDir dir;
  Path opened = dir.path() / "opened";
  std::map<std::string, std::string> env;
  void SetUp() override {
    testing::write_executable(dir, "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.native() + "'\n");
    std::filesystem::create_directories(dir.path() / "run");
    ::chmod((dir.path() / "run").c_str(), 0700);
    // Putting dir/bin first makes the fake xdg-open win over any system one.
    env = {{"PATH", (dir.path() / "bin").native() + ":/usr/bin:/bin"},
           {"HOME", (dir.path() / "home").native()},
           {"XDG_RUNTIME_DIR", (dir.path() / "run").native()}};
  }
  // Returns "" when nothing was opened, and deletes the file so that each check sees only openings
  // made since the last one.
  std::string take_opened() {
    const std::string text = fs::Env::posix().read_regular_file(opened).value_or("");
    std::filesystem::remove(opened);
    return text;
  }
};

std::string http_get(const std::string& url) {
  const std::string rest = url.substr(std::string("http://").size());
  const std::string host = rest.substr(0, rest.find('/'));
  const std::string path = rest.substr(host.size());
  const int port = std::stoi(host.substr(host.find(':') + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[65536];
    for (ssize_t r; (r = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return got;
}

TEST_F(Services, APreviewIsServedReusedAndStopped) {
  dir.write("vault/p1/share/dist/index.html", "home");
  dir.write("vault/p1/share/dist/tree/index.html", "tree");
  dir.write("vault/p1/share/dist/tree/family.ged", "0 HEAD\n");
  const Path dist = dir.path() / "vault/p1/share/dist";
  LiveDriver driver(env, dir);
  // The returned URL points at the tree/ page, not at the dist root.
  const std::string url = driver.value("mirn_preview_local_dist", Json{{"path", dist.native()}});
  EXPECT_TRUE(url.ends_with("/tree/")) << url;
  EXPECT_TRUE(http_get(url).ends_with("\r\n\r\ntree"));
  // The same folder with a trailing slash reuses the running preview and returns the same URL.
  EXPECT_EQ(driver.value("mirn_preview_local_dist", Json{{"path", dist.native() + "/"}}), url);
  EXPECT_EQ(driver.value("mirn_open_local_url", Json{{"url", url}}), nullptr);
  EXPECT_EQ(take_opened(), url + "\n");
  // A null path stops the preview.
  EXPECT_EQ(driver.value("mirn_preview_stop", Json{{"path", nullptr}}), nullptr);
  bool refused = false;
  // Polls for up to 3000 × 10 ms, 30 s, until connections are refused, since the server may close
  // only after the reply.
  for (int i = 0; i < 3000 && !refused; ++i) {
    refused = http_get(url).empty();
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(refused);
  // Stopping again with no path still succeeds.
  EXPECT_EQ(driver.value("mirn_preview_stop", Json::object()), nullptr);
  EXPECT_EQ(driver.error("mirn_preview_local_dist", Json{{"path", (dir.path() / "vault").native()}}),
            "expected share/dist directory (got " + (dir.path() / "vault").native() + ")");
  EXPECT_EQ(driver.error("mirn_preview_local_dist", Json::object()), "mirn_preview_local_dist: missing argument path");
}

TEST_F(Services, TheRealSiteOfTheEngineIsPreviewed) {
  mirn::testing::TempVault vault;
  vault.create_project("rossi");
  const Path ged = dir.write("family.ged", "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Giuseppe /Rossi/\n0 TRLR\n");
  ASSERT_EQ(vault.run({"truth", "import", "--project", "rossi", ged.native()}).status, 0);
  const auto built = vault.run({"share", "build", "--project", "rossi", "--mode", "family"});
  // Skips when the engine rejects the share command as an invalid choice, or exits with status 2.
  if (built.status != 0 && built.err.find("invalid choice") != std::string::npos)
    GTEST_SKIP() << "the engine has no share build yet";
  if (built.status == 2) GTEST_SKIP() << "the engine has no share build yet: " << built.err;
  ASSERT_EQ(built.status, 0) << built.err;
  LiveDriver driver(env, dir);
  const std::string url =
      driver.value("mirn_preview_local_dist", Json{{"path", (vault.project("rossi") / "share/dist").native()}});
  EXPECT_TRUE(url.ends_with("/tree/")) << url;
  // Dropping the trailing '/' and appending gives .../tree/family.ged, which must be served as
  // UTF-8 plain text.
  const std::string tree = http_get(url.substr(0, url.size() - 1) + "/family.ged");
  EXPECT_NE(tree.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << tree;
}

TEST_F(Services, OpenersThroughTheDriver) {
  LiveDriver driver(env, dir);
  EXPECT_EQ(driver.value("mirn_open_research_url", Json{{"url", "https://www.FamilySearch.org/search"}}), nullptr);
  EXPECT_EQ(driver.value("mirn_open_https_url", Json{{"url", "https://mirn-rossi.pages.dev/"}}), nullptr);
  EXPECT_EQ(driver.value("mirn_reveal_path", Json{{"path", dir.path().native()}}), nullptr);
  EXPECT_EQ(take_opened(),
            "https://www.FamilySearch.org/search\nhttps://mirn-rossi.pages.dev/\nfile://" + dir.path().native() + "\n");
  EXPECT_EQ(driver.error("mirn_open_research_url", Json{{"url", "https://evil.example#.familysearch.org"}}),
            "invalid https host: https://evil.example#.familysearch.org");
  EXPECT_EQ(driver.error("mirn_reveal_path", Json{{"path", "--help"}}),
            "path must be an existing absolute path: \"--help\"");
  EXPECT_EQ(driver.error("mirn_open_local_url", Json{{"url", 5}}),
            "mirn_open_local_url: argument url: expected a string");
  // None of the rejected calls reached the opener.
  EXPECT_EQ(take_opened(), "");
}

TEST_F(Services, StatusOfTheEngineAndOfAProjectMadeByIt) {
  mirn::testing::TempVault vault;
  vault.create_project("rossi");
  const Path ged = dir.write("family.ged",
                             "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Giuseppe /Rossi/\n0 @I2@ INDI\n"
                             "1 NAME Maria /Bianchi/\n0 TRLR\n");
  ASSERT_EQ(vault.run({"truth", "import", "--project", "rossi", ged.native()}).status, 0);
  const auto proposed = vault.run({"truth", "propose-person", "--project", "rossi", "--name", "Anna Rossi"});
  ASSERT_EQ(proposed.status, 0) << proposed.err;

  // The engine is found through MIRN_BIN, and a null vaultRoot falls back to MIRN_VAULT_ROOT, as
  // the vaultRoot check below shows.
  env["MIRN_BIN"] = mirn::testing::mirn_binary().native();
  env["MIRN_VAULT_ROOT"] = vault.root().native();
  LiveDriver driver(env, dir);
  EXPECT_EQ(driver.value("mirn_engine_status"), json::parse(R"({"ok": true, "program": ")" + env["MIRN_BIN"] +
                                                            R"(", "tier": "ready", "via": "MIRN_BIN"})"));
  const Json status = driver.value("mirn_project_status", Json{{"projectId", "rossi"}, {"vaultRoot", nullptr}});
  EXPECT_EQ(status["hasTruth"], true);
  // Two imported individuals and the one proposal made above; people[1] is the second individual,
  // with its name and xref.
  EXPECT_EQ(status["indiCount"], 2);
  EXPECT_EQ(status["pendingProposals"], 1);
  EXPECT_EQ(status["people"][1], json::parse(R"({"name": "Maria Bianchi", "xref": "@I2@"})"));
  EXPECT_EQ(status["vaultRoot"], vault.root().native());
  EXPECT_EQ(driver.error("mirn_project_status", Json::object()), "mirn_project_status: missing argument projectId");
  EXPECT_EQ(driver.error("mirn_project_status", Json{{"projectId", "rossi"}, {"vaultRoot", 1}}),
            "mirn_project_status: argument vaultRoot: expected a string");
  // Null stands for an absent key only where the key may be left out.
  EXPECT_EQ(driver.error("mirn_project_status", Json{{"projectId", 5}}),
            "mirn_project_status: argument projectId: expected a string");
  // text may not be left out, so a null is rejected rather than taken as absent.
  EXPECT_EQ(driver.error("mirn_stage_text_note", Json{{"text", nullptr}}),
            "mirn_stage_text_note: argument text: expected a string");
}

TEST_F(Services, ARunnerThatReadsItsInputLeavesTheRequestsAlone) {
  // The probe's input is the null device, not the driver's request stream.
  const Path checkout = dir.path() / "checkout/apps/desktop/shell";
  std::filesystem::create_directories(checkout);
  const Path seen = dir.path() / "runner-input";
  env["UV_BIN"] = testing::write_executable(dir, "uv", "#!/bin/sh\ncat > '" + seen.native() + "'\n").native();
  // With no engine binary on PATH, status falls back to the dev tier through the checkout and the
  // uv runner.
  env["PATH"] = "/bin";  // no mirn anywhere
  LiveDriver driver(env, dir, {"--dev-checkout", checkout.native()}, testing::lone_headless_binary(dir));
  EXPECT_EQ(driver.value("mirn_engine_status")["tier"], "dev");
  // The token is 36 characters long.
  EXPECT_EQ(driver.value("mirn_issue_confirm_token").get<std::string>().size(), 36u);
  // The file exists but is empty: the runner did run, and its cat read nothing from its input.
  EXPECT_EQ(fs::Env::posix().read_regular_file(seen), "");
}

TEST_F(Services, NotesAndPickedFiles) {
  const Path answer = dir.path() / "answer.json";
  const Path log = dir.path() / "dialogs.jsonl";
  LiveDriver driver(env, dir, {"--pick-answer", answer.native(), "--pick-log", log.native()});
  const std::string note =
      driver.value("mirn_stage_text_note", Json{{"text", "Nonno Giuseppe\n"}, {"filename", nullptr}});
  // Staged notes go under the runtime folder as mirn/mirn-note-...; a null filename is accepted.
  EXPECT_TRUE(note.starts_with((dir.path() / "run/mirn/mirn-note-").native())) << note;
  EXPECT_EQ(fs::Env::posix().read_regular_file(note), "Nonno Giuseppe\n");
  EXPECT_EQ(driver.error("mirn_stage_text_note", Json{{"text", "x"}, {"filename", ".."}}), "invalid filename");

  dir.write("answer.json", R"(["/home/u/a.png", "/home/u/b c.jpg"])");
  EXPECT_EQ(driver.value("mirn_pick_files", Json{{"opts", json::parse(R"({"title": "Choose a screenshot",
      "filters": [{"name": "Images", "extensions": ["png"]}, {"name": "Empty", "extensions": []}]})")}}),
            json::parse(R"(["/home/u/a.png", "/home/u/b c.jpg"])"));
  dir.write("answer.json", "null");
  // A cancel (null answer) comes back as an empty list, and null opts are accepted.
  EXPECT_EQ(driver.value("mirn_pick_files", Json{{"opts", nullptr}}), Json::array());
  dir.write("answer.json", R"(["/home/u/../etc/passwd"])");
  // The dialog's own answer goes through the same traversal check as other paths.
  EXPECT_EQ(driver.error("mirn_pick_files"), "path traversal rejected: \"/home/u/../etc/passwd\"");
  // Argument decoding fails before any dialog opens, so this call logs nothing.
  EXPECT_EQ(driver.error("mirn_pick_files", Json{{"opts", json::parse(R"({"filters": [{"extensions": []}]})")}}),
            "mirn_pick_files: argument opts: missing field `name`");
  // Three dialogs were logged: the filter with no extensions is dropped, and null or absent opts
  // get the default title.
  EXPECT_EQ(mirn::testing::lines_of(*fs::Env::posix().read_regular_file(log)),
            (std::vector<std::string>{
                R"({"title":"Choose a screenshot","filters":[{"name":"Images","extensions":["png"]}]})",
                R"({"title":"Add files to Mirn inbox","filters":[]})",
                R"({"title":"Add files to Mirn inbox","filters":[]})",
            }));

  LiveDriver windowless(env, dir);
  // Without --pick-answer, every pick fails in this way.
  EXPECT_EQ(windowless.error("mirn_pick_files"), "file dialog not available (headless)");
}

}  // namespace
}  // namespace mirn::desktop
