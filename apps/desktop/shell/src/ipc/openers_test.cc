#include "ipc/openers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "common/fs.h"
#include "common/json.h"
#include "common/text.h"
#include "testing/fixtures.h"

namespace mirn::desktop {
namespace {

using testing::TempDir;

// A context whose PATH starts with a fake xdg-open that records its
// arguments, one per line, and then does what FAKE_OPEN asks.
class Openers : public ::testing::Test {
 protected:
  TempDir dir;
  Context ctx = testing::test_context(dir);
  Path record = dir.path() / "opened";

  void SetUp() override {
    testing::write_executable(dir, "bin/xdg-open",
                              "#!/bin/bash\n"
                              "printf '%s\\n' \"$@\" >> '" +
                                  record.native() +
                                  "'\n"
                                  "echo $$ > '" +
                                  (dir.path() / "pid").native() +
                                  "'\n"
                                  "case \"$FAKE_OPEN\" in\n"
                                  "  fail) exit 3 ;;\n"
                                  "  kill) kill -9 $$ ;;\n"
                                  "  hang) exec sleep 600 ;;\n"
                                  "esac\n");
    ctx.env["PATH"] = (dir.path() / "bin").native() + ":/usr/bin:/bin";
  }
  // What the opener got, and forgets it.
  std::string opened() {
    const auto text = fs::Env::posix().read_regular_file(record);
    std::filesystem::remove(record);
    return text ? *text : "";
  }
  std::string error_of(const Expected<void>& r) { return r ? "" : r.error(); }
};

TEST_F(Openers, EachDoorOpensOnlyWhatItsGateLetsThrough) {
  using Opener = Expected<void> (*)(const Context&, std::string_view);
  struct Case {
    Opener open;
    std::string url;
    std::string error;  // empty: opened as received
  };
  const Opener research = open_research_url, https = open_https_url, local = open_local_url;
  const std::vector<Case> cases = {
      {research, "https://www.familysearch.org/search?q=Rossi", ""},
      {research, "HTTPS://WWW.FamilySearch.ORG/Search", ""},
      {research, "https://antenati.cultura.gov.it/ark:/12657/an_ua1", ""},
      {research, "https://1.familysearch.org/", ""},
      {research, "http://familysearch.org/", "only https:// URLs allowed, got: http://familysearch.org/"},
      {research, "https://familysearch.org:443/", "invalid https host: https://familysearch.org:443/"},
      {research, "https://user@familysearch.org/", "invalid https host: https://user@familysearch.org/"},
      {research, "https:///path", "invalid https host: https:///path"},
      {research, "https://notfamilysearch.org/",
       "research URL host not allowlisted: notfamilysearch.org (url: https://notfamilysearch.org/)"},
      {research, "https://familysearch.org.evil.example/",
       "research URL host not allowlisted: familysearch.org.evil.example (url: "
       "https://familysearch.org.evil.example/)"},
      {research, "https://familysearch.org?q=1",
       "research URL host not allowlisted: familysearch.org?q=1 (url: https://familysearch.org?q=1)"},
      // Suffix tests that a browser would read as evil.example.
      {research, "https://evil.example#.familysearch.org",
       "invalid https host: https://evil.example#.familysearch.org"},
      {research, "https://evil.example?x=.familysearch.org",
       "invalid https host: https://evil.example?x=.familysearch.org"},
      {research, "https://evil.example\\.familysearch.org",
       "invalid https host: https://evil.example\\.familysearch.org"},
      {research, "https://evil.example%2f.familysearch.org",
       "invalid https host: https://evil.example%2f.familysearch.org"},
      {research, "https://xn--fmly-tqa.familysearch.org/",
       "invalid https host: https://xn--fmly-tqa.familysearch.org/"},
      {research, "https://www.familysearch.org/a b", "invalid https host: https://www.familysearch.org/a b"},
      {research, "https://www.familysearch.org/\t", "invalid https host: https://www.familysearch.org/\t"},
      {research, "https://www.familysearch.org/\xc2\xa0", "invalid https host: https://www.familysearch.org/\xc2\xa0"},
      {https, "https://mirn-rossi.pages.dev/", ""},
      {https, "https://pages.dev", ""},
      {https, "https://www.familysearch.org/",
       "only https://*.pages.dev URLs allowed, got: https://www.familysearch.org/"},
      {https, "https://evilpages.dev/", "only https://*.pages.dev URLs allowed, got: https://evilpages.dev/"},
      {https, "https://evil.example#.pages.dev", "invalid https host: https://evil.example#.pages.dev"},
      {https, "https://a.pages.dev:443/", "invalid https host: https://a.pages.dev:443/"},
      {local, "http://127.0.0.1:5173/tree/", ""},
      {local, "http://localhost:8080/", ""},
      {local, "http://127.0.0.1/tree/", ""},
      {local, "HTTP://LOCALHOST:80/", ""},
      {local, "http://127.0.0.1:5173/tree/\"quoted\"", ""},
      {local, "http://localhost:8080\\@evil.example/", ""},  // a browser reads "\" as "/"
      {local, "https://127.0.0.1:5173/",
       "only local Topola preview URLs allowed (127.0.0.1/localhost), got: https://127.0.0.1:5173/"},
      {local, "http://127.0.0.1:80@evil.example/",
       "only local Topola preview URLs allowed (127.0.0.1/localhost), got: http://127.0.0.1:80@evil.example/"},
      {local, "http://127.0.0.1.evil.example/",
       "only local Topola preview URLs allowed (127.0.0.1/localhost), got: http://127.0.0.1.evil.example/"},
      {local, "http://127.0.0.1:123456/",
       "only local Topola preview URLs allowed (127.0.0.1/localhost), got: http://127.0.0.1:123456/"},
      {local, "http://localhost:abc/",
       "only local Topola preview URLs allowed (127.0.0.1/localhost), got: http://localhost:abc/"},
      {local, "http://127.0.0.1:5173/ x",
       "only local Topola preview URLs allowed (127.0.0.1/localhost), got: http://127.0.0.1:5173/ x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.open(ctx, c.url)), c.error) << c.url;
    EXPECT_EQ(opened(), c.error.empty() ? c.url + "\n" : "") << c.url;
  }
}

TEST_F(Openers, RevealShowsAFileOrFolderAndNeverStartsAProgram) {
  const Path folder = dir.path() / "vault" / "a project";
  std::filesystem::create_directories(folder);
  const Path data = dir.write("vault/a project/evidence \xc3\xa9.json", "{}");
  const Path program = testing::write_executable(dir, "vault/a project/run.sh", "#!/bin/sh\n");
  const Path entry = dir.write("vault/a project/launch.Desktop", "[Desktop Entry]\n");
  const std::string uri = "file://" + dir.path().native() + "/vault/a%20project";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {folder.native(), uri + "\n"},
      {data.native(), uri + "/evidence%20%C3%A9.json\n"},
      {program.native(), uri + "\n"},
      {entry.native(), uri + "\n"},
  };
  for (const auto& [path, got] : cases) {
    EXPECT_EQ(error_of(reveal_path(ctx, path)), "") << path;
    EXPECT_EQ(opened(), got) << path;
  }
  for (const std::string path : {"vault", "-x", "", "/no/such/file", "/tmp/../etc"}) {
    const std::string error = error_of(reveal_path(ctx, path));
    EXPECT_FALSE(error.empty()) << path;
    EXPECT_EQ(opened(), "") << path;
  }
  EXPECT_EQ(error_of(reveal_path(ctx, "-x")), "path must be an existing absolute path: \"-x\"");
  EXPECT_EQ(error_of(reveal_path(ctx, "/tmp/../etc")), "path traversal rejected: \"/tmp/../etc\"");
}

TEST_F(Openers, AnOpenerThatFailsHangsOrIsMissing) {
  const std::string url = "https://www.familysearch.org/";
  ctx.env["FAKE_OPEN"] = "fail";
  EXPECT_EQ(error_of(open_research_url(ctx, url)), "open failed: exit status: 3");
  ctx.env["FAKE_OPEN"] = "kill";
  EXPECT_EQ(error_of(open_research_url(ctx, url)), "open failed: signal: 9");

  // Still running after the wait: it counts as opened, and keeps running.
  ctx.env["FAKE_OPEN"] = "hang";
  ctx.waits.opener = std::chrono::milliseconds(300);
  EXPECT_EQ(error_of(open_research_url(ctx, url)), "");
  const pid_t pid = std::stoi(*fs::Env::posix().read_regular_file(dir.path() / "pid"));
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_EQ(::kill(pid, SIGKILL), 0);

  ctx.env["PATH"] = (dir.path() / "nothing").native();
  EXPECT_EQ(error_of(open_https_url(ctx, "https://a.pages.dev/")), "No such file or directory");
}

TEST(ResearchHosts, TheBuiltInListIsTheEnginesFile) {
  const auto file = fs::Env::posix().read_regular_file(MIRN_RESEARCH_HOSTS_FILE);
  ASSERT_TRUE(file);
  EXPECT_EQ(research_hosts_document(), *file);
  const std::vector<std::string>& hosts = research_https_hosts();
  EXPECT_EQ(hosts.size(), json::parse(*file)["hosts"].size());
  EXPECT_EQ(hosts.front(), "antenati.cultura.gov.it");

  EXPECT_EQ(parse_research_https_hosts_json(R"({"hosts": [" A.Example ", "", 5, null, "b.example"]})"),
            (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_TRUE(parse_research_https_hosts_json(R"({"hosts": "a.example"})").empty());
  EXPECT_TRUE(parse_research_https_hosts_json(R"({"note": "none"})").empty());
}

// The URL standard's parsing cases: the openers' reading of an https host
// refuses every address the standard refuses, and where it accepts one,
// it reads the host the standard reads.
TEST(ResearchHosts, HostReadingAgreesWithTheURLStandard) {
  const auto text = fs::Env::posix().read_regular_file(MIRN_URLTESTDATA);
  if (!text) GTEST_SKIP() << "librust-url-dev is not installed: " << MIRN_URLTESTDATA;
  int accepted = 0, refused = 0;
  for (const Json& entry : json::parse(*text)) {
    if (!entry.is_object() || !entry["input"].is_string()) continue;
    std::string input = entry["input"].get<std::string>();
    const std::string lower = text::lower(input.substr(0, 6));
    std::size_t colon;
    if (lower.starts_with("https:")) {
      colon = 6;
    } else if (lower.starts_with("http:")) {
      colon = 5;
    } else {
      continue;
    }
    const std::string url = "https:" + input.substr(colon);
    auto host = https_host(url);
    const bool ok = host && check_browser_host(url);
    if (json::member(entry, "failure") == true) {
      EXPECT_FALSE(ok) << "accepted what the standard refuses: " << url;
    } else if (ok) {
      EXPECT_EQ(*host, entry["hostname"].get<std::string>()) << url;
    }
    ok ? ++accepted : ++refused;
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

TEST(TabReuse, TheScriptReusesAPreviewTabOrOpensTheURL) {
  const std::string script = tab_reuse_script("http://localhost:5173/tree/a\"b\\c", "5173");
  EXPECT_NE(script.find("set targetURL to \"http://localhost:5173/tree/a\\\"b\\\\c\"\n"), std::string::npos) << script;
  // Only the numeric loopback form of the port is looked for.
  EXPECT_NE(script.find("set needle to \"127.0.0.1:5173\"\n"), std::string::npos);
  std::size_t last = 0;
  for (const std::string browser : {"Brave Browser", "Google Chrome", "Chromium", "Microsoft Edge", "Safari"}) {
    const std::size_t at = script.find("tell application \"" + browser + "\"");
    ASSERT_NE(at, std::string::npos) << browser;
    EXPECT_GT(at, last) << browser;
    last = at;
  }
  EXPECT_NE(script.find("set current tab of w to t"), std::string::npos);
  EXPECT_NE(script.find("set active tab index of w to tabIndex"), std::string::npos);
  EXPECT_TRUE(script.ends_with("if not reused then\n  do shell script \"open \" & quoted form of targetURL\nend if\n"));
}

}  // namespace
}  // namespace mirn::desktop
