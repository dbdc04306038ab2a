// `share deploy` and the access gate against a fake hosting tool and a fake
// provider API on loopback: what runs, what is refused, what is written,
// and that the provider's token shows up nowhere.
#include "share/publish.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "common/errors.h"
#include "common/json.h"
#include "common/testing/harness.h"
#include "share/access.h"

namespace mirn::share {
namespace {

namespace sfs = std::filesystem;
using mirn::testing::read_file;
using mirn::testing::RunOptions;
using mirn::testing::RunResult;
using mirn::testing::TempDir;
using mirn::testing::TempVault;

// Every run checks that this token appears in neither output stream, and expect_no_token_in_vault
// scans every vault file for it, so it has to be a string no other output could contain.
constexpr const char* kToken = "tok-SECRET-9f8e7d";
// A two-person GEDCOM tree with birth years 1890 and 2001, written as project p's truth.ged so
// that every build and deploy has a tree to publish.
constexpr const char* kTree =
    "0 HEAD\n0 @I1@ INDI\n1 NAME Marco /Rossi/\n1 BIRT\n2 DATE 1890\n0 @I2@ INDI\n1 NAME Lucia /Rossi/\n"
    "1 BIRT\n2 DATE 2001\n0 TRLR\n";
// The exact refusal a family-mode deploy prints when no Access application with invite emails
// covers mirn-p.pages.dev; tests compare the whole of stderr against "error: " plus this text plus
// a newline.
constexpr const char* kGate =
    "Family publish blocked: Cloudflare Access is not on for mirn-p.pages.dev with at least one invite email. "
    "Turn on login first (Share → Who can open it → Turn on login), or pass --allow-ungated (this link is "
    "public until login is on).";

// MIRN_VIEWER_DIR is a compile-time string; when it is empty, SetUp skips every Publish and Access
// test.
bool have_viewer() { return std::string_view(MIRN_VIEWER_DIR) != ""; }

// A fake provider API on 127.0.0.1 that answers from a scenario and logs
// every request; ended when the test ends.
class FakeApi {
 public:
  // Writes the scenario to scenario.json, then forks a Python script whose stdout is a pipe, and
  // blocks until the script prints its first line, which is kept as the port; if exec fails the
  // child exits 127, the pipe closes and the port stays empty.
  FakeApi(const TempDir& dir, const Json& scenario, bool tls = false) : log_(dir.path() / "api.jsonl") {
    const sfs::path file = dir.write("scenario.json", json::pretty(scenario));
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      // The script's stdout becomes the pipe's write end, so the port line it prints reaches the
      // parent.
      dup2(fds[1], 1);
      close(fds[0]);
      // Built before the scheme check but used only with tls; the caller must place cert.pem and
      // key.pem in dir before constructing.
      std::string cert = (dir.path() / "cert.pem").string();
      std::string key = (dir.path() / "key.pem").string();
      std::string script = MIRN_SHARE_SOURCE "/fake_cf_api.py";
      if (tls) {
        execl("/usr/bin/python3", "python3", script.c_str(), file.c_str(), log_.c_str(), "--tls", cert.c_str(),
              key.c_str(), nullptr);
      } else {
        execl("/usr/bin/python3", "python3", script.c_str(), file.c_str(), log_.c_str(), nullptr);
      }
      // Reached only when execl fails; _exit keeps the forked copy from running the test process's
      // atexit handlers and flushing its buffers.
      _exit(127);
    }
    // The parent closes its copy of the write end so that read returns 0 once the child exits or
    // fails; otherwise the loop below would never see end of file.
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    port_ = line;
  }
  ~FakeApi() {
    // SIGKILL, then waitpid reaps the child, so no server outlives its test or lingers as a
    // zombie.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::string base(const std::string& scheme = "http") const { return scheme + "://127.0.0.1:" + port_; }
  // The script appends one JSON object per request to api.jsonl; an absent log, meaning no request
  // arrived, gives an empty vector.
  std::vector<Json> requests() const {
    std::vector<Json> out;
    if (!sfs::exists(log_)) return out;
    for (const std::string& line : mirn::testing::lines_of(read_file(log_))) out.push_back(json::parse(line));
    return out;
  }

 private:
  sfs::path log_;
  pid_t pid_ = -1;
  std::string port_;
};

// The envelope the fake answers with: success true, an empty errors array, and the given result.
Json ok_body(const Json& result) { return Json{{"success", true}, {"errors", Json::array()}, {"result", result}}; }
// One canned answer: the HTTP status and the raw body string, which a test can make invalid JSON
// on purpose.
Json reply(int status, const std::string& body) { return Json{{"status", status}, {"body", body}}; }

// An Access application with one policy whose include list is given, matched by the code under
// test through its domain field.
Json app(const std::string& id, const std::string& domain, const Json& include) {
  return Json{{"id", id}, {"domain", domain}, {"policies", Json::array({Json{{"include", include}}})}};
}
// Each address is wrapped as {"email": {"email": e}}; the "destination" case in
// StatusFollowsTheApplicationsOnTheHost uses the flatter {"email": e} shape instead.
Json emails_include(std::initializer_list<const char*> emails) {
  Json include = Json::array();
  for (const char* e : emails) include.push_back({{"email", {{"email", e}}}});
  return include;
}

class Publish : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so a build without the viewer creates no project and no fake
    // tool.
    if (!have_viewer()) GTEST_SKIP() << "built without the tree viewer";
    vault_.create_project("p");
    vault_.dir().write("p/gedcom/truth.ged", kTree);
    // The fake tool: records its arguments and environment, writes to both
    // streams, and exits with FAKE_STATUS (or sleeps on FAKE_SLEEP).
    tool_ = tools_.write("bin/wrangler",
                         "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" > \"" +
                             (tools_.path() / "argv").string() +
                             "\"\n"
                             "env > \"" +
                             (tools_.path() / "env").string() +
                             "\"\n"
                             "echo tool-out; echo tool-err >&2\n"
                             "[ -n \"$FAKE_SLEEP\" ] && sleep \"$FAKE_SLEEP\"\n"
                             "exit ${FAKE_STATUS:-0}\n");
    // Without an execute bit the deploy could not start the script, and every test that expects a
    // run would fail.
    sfs::permissions(tool_, sfs::perms::owner_all);
  }
  // Every run carries a recognisable token and, unless told otherwise, the fake tool.
  RunResult run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) const {
    RunOptions options;
    // The account and pages-project variables are unset so that values in the host environment
    // cannot change names or paths; MIRN_PASSPHRASE is set so that the first test can check it is
    // stripped before the tool runs.
    options.env = {{"MIRN_WRANGLER", tool_.string()},       {"CLOUDFLARE_API_TOKEN", kToken},
                   {"CLOUDFLARE_ACCOUNT_ID", std::nullopt}, {"MIRN_CF_ACCOUNT_ID", std::nullopt},
                   {"MIRN_PAGES_PROJECT", std::nullopt},    {"MIRN_PASSPHRASE", "vault-passphrase"}};
    // Caller entries replace the defaults; a nullopt value unsets the variable for this run.
    for (auto& [k, v] : env) options.env[k] = v;
    RunResult r = vault_.run(args, options);
    // Checked on every run, including refused and failing ones, so any path that echoes the token
    // fails the test that took it.
    EXPECT_EQ(r.out.find(kToken), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(kToken), std::string::npos) << r.err;
    return r;
  }
  sfs::path project() const { return vault_.project("p"); }
  sfs::path dist() const { return project() / "share/dist"; }
  std::vector<std::string> tool_argv() const {
    // The argv file appears only once the fake tool or fake npx has run, so an empty result means
    // no tool ran within this test's tools_ directory.
    if (!sfs::exists(tools_.path() / "argv")) return {};
    return mirn::testing::lines_of(read_file(tools_.path() / "argv"));
  }
  void build(const std::string& mode) const {
    // Uses vault_.run directly, with none of run()'s environment and no token checks, because a
    // build reaches no provider.
    const RunResult r = vault_.run({"share", "build", "--project", "p", "--mode", mode});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // No file of the vault holds the token.
  void expect_no_token_in_vault() const {
    // is_regular_file follows symlinks, so a file reached through a link is read as well.
    for (const auto& entry : sfs::recursive_directory_iterator(vault_.root())) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(read_file(entry.path()).find(kToken), std::string::npos) << entry.path();
      }
    }
  }

  // A fresh vault per test; tools_ holds the fake tool and the argv and env files it writes.
  TempVault vault_;
  TempDir tools_;
  sfs::path tool_;
};

TEST_F(Publish, TheToolRunsWithTheSitePathAndAFilteredEnvironment) {
  const RunResult r = run({"share", "deploy", "--project", "p", "--mode", "public"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The tool is given the resolved path of share/dist, while last_deploy.json stores dist() as
  // written, so the two are compared in different forms.
  const std::string site = sfs::canonical(dist()).string();
  EXPECT_EQ(tool_argv(),
            (std::vector<std::string>{"pages", "deploy", site, "--project-name", "mirn-p", "--commit-dirty=true"}));
  EXPECT_EQ(r.out, "command: " + tool_.string() + " pages deploy " + site +
                       " --project-name mirn-p --commit-dirty=true\npages_project: mirn-p\n"
                       "url: https://mirn-p.pages.dev\ndeploy: OK\n");
  const std::string env = read_file(tools_.path() / "env");
  // The tool's environment drops the vault passphrase but keeps the provider token it needs.
  EXPECT_EQ(env.find("MIRN_PASSPHRASE="), std::string::npos);
  EXPECT_NE(env.find(std::string("CLOUDFLARE_API_TOKEN=") + kToken), std::string::npos);
  for (const std::string& word : tool_argv()) EXPECT_EQ(word.find(kToken), std::string::npos);
  // The record holds five keys in a fixed order and is compared byte for byte, including
  // pretty-printing and the trailing newline.
  EXPECT_EQ(read_file(project() / "share/last_deploy.json"),
            "{\n  \"project_id\": \"p\",\n  \"pages_project\": \"mirn-p\",\n  \"url\": \"https://mirn-p.pages.dev\",\n"
            "  \"mode\": \"public\",\n  \"dist\": \"" +
                dist().string() + "\"\n}\n");
  expect_no_token_in_vault();
}

TEST_F(Publish, FamilySitesNeedTheGateUnlessDryOrAllowedUngated) {
  // With no --mode the deploy is a family deploy; it is refused before building, so share/dist
  // does not even exist afterwards.
  RunResult r = run({"share", "deploy", "--project", "p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("error: ") + kGate + "\n");
  EXPECT_TRUE(tool_argv().empty());
  EXPECT_FALSE(sfs::exists(dist()));

  // A dry run needs no token and skips the gate, but it still builds (build.json exists) and
  // prints a plan whose keys come in this order, without running the tool or writing a record.
  r = run({"share", "deploy", "--project", "p", "--dry-run", "--json"}, {{"CLOUDFLARE_API_TOKEN", std::nullopt}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json result = json::parse(r.out);
  EXPECT_EQ(mirn::testing::keys_of(result),
            (std::vector<std::string>{"project_name", "dist_dir", "url", "dry_run", "command"}));
  EXPECT_EQ(result["dry_run"], true);
  EXPECT_TRUE(sfs::exists(dist() / "build.json"));
  EXPECT_TRUE(tool_argv().empty());
  EXPECT_FALSE(sfs::exists(project() / "share/last_deploy.json"));

  r = run({"share", "deploy", "--project", "p", "--allow-ungated"});
  ASSERT_EQ(r.status, 0) << r.err;
  // An ungated family deploy still goes up, and the warning follows the OK line.
  EXPECT_NE(r.out.find("deploy: OK\nwarning: --allow-ungated — this link is public until login is on\n"),
            std::string::npos);
}

TEST_F(Publish, WithoutARebuildTheOldSiteIsScannedAndCheckedFirst) {
  // Builds once so that dist() and the viewer's tree/topola exist before the cases run.
  build("public");
  const struct {
    const char* name;
    std::function<void(const sfs::path&)> plant;
    std::string error;
  } cases[] = {
      {"private path", [](const sfs::path& d) { std::ofstream(d / "notes.txt") << "/Users/anna/x\n"; },
       "Share dist privacy assert FAILED"},
      {"unscanned file", [](const sfs::path& d) { std::ofstream(d / "truth.ged.bak") << "x"; },
       "error: share dist holds a file the privacy scan cannot read: truth.ged.bak; rebuild or remove it\n"},
      {"link", [](const sfs::path& d) { sfs::create_symlink("/etc/hostname", d / "host.txt"); },
       "error: share dist holds a file the privacy scan cannot read: host.txt; rebuild or remove it\n"},
      {"changed viewer file",
       [](const sfs::path& d) {
         // Appends "//" to every .js file of the viewer copy, so each one differs from the built
         // output while staying valid JavaScript.
         for (const auto& e : sfs::directory_iterator(d / "tree/topola")) {
           if (e.path().extension() == ".js") std::ofstream(e.path(), std::ios::app) << "//";
         }
       },
       "error: share dist holds a file the privacy scan cannot read: tree/topola/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds before each plant so that earlier cases leave nothing behind.
    build("public");
    c.plant(dist());
    const RunResult r = run({"share", "deploy", "--project", "p", "--mode", "public", "--no-rebuild"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // For every case the refusal comes before the tool is started.
    EXPECT_TRUE(tool_argv().empty());
  }
}

TEST_F(Publish, AFamilyBuildStaysGatedUnderPublicModeWithoutARebuild) {
  build("family");
  // The gate follows the mode of the existing build: a family build stays gated even when --mode
  // public is passed with --no-rebuild.
  RunResult r = run({"share", "deploy", "--project", "p", "--mode", "public", "--no-rebuild"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string("error: ") + kGate + "\n");
  EXPECT_TRUE(tool_argv().empty());

  r = run({"share", "deploy", "--project", "p", "--mode", "public", "--no-rebuild", "--allow-ungated"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("warning: --allow-ungated"), std::string::npos);
  // The record keeps the build's mode, family, rather than the requested public.
  EXPECT_EQ(json::parse(read_file(project() / "share/last_deploy.json"))["mode"], "family");
}

TEST_F(Publish, AFailingOrHungToolLeavesTheRecordAsItWas) {
  ASSERT_EQ(run({"share", "deploy", "--project", "p", "--mode", "public"}).status, 0);
  // A successful deploy first, so there is a record to compare against.
  const std::string before = read_file(project() / "share/last_deploy.json");
  // A different pages project name: a record written by mistake would differ from before.
  RunResult r = run({"share", "deploy", "--project", "p", "--mode", "public", "--pages-project", "other"},
                    {{"FAKE_STATUS", "3"}});
  EXPECT_EQ(r.status, 1);
  // The failure text carries the tool's stdout and stderr, followed by an empty line.
  EXPECT_EQ(r.err,
            "error: wrangler pages deploy failed (exit 3). Run `wrangler login` or set CLOUDFLARE_API_TOKEN.\n"
            "tool-out\ntool-err\n\n");
  EXPECT_EQ(read_file(project() / "share/last_deploy.json"), before);

  // MIRN_WRANGLER_TIMEOUT=1 ends a tool that would sleep for 60 seconds, and the record is again
  // left untouched.
  r = run({"share", "deploy", "--project", "p", "--mode", "public", "--pages-project", "other"},
          {{"FAKE_SLEEP", "60"}, {"MIRN_WRANGLER_TIMEOUT", "1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: wrangler pages deploy timed out after 1 s\n");
  EXPECT_EQ(read_file(project() / "share/last_deploy.json"), before);
}

TEST_F(Publish, SiteNamesAndToolPrefixes) {
  vault_.create_project("Rossi Family_2");
  vault_.dir().write("Rossi Family_2/gedcom/truth.ged", kTree);
  // The padded MIRN_WRANGLER value is trimmed and split into a command and its first argument, and
  // the site name is lower-cased with the space and the underscore turned into hyphens: "Rossi
  // Family_2" becomes mirn-rossi-family-2.
  RunResult r = run({"share", "deploy", "--project", "Rossi Family_2", "--dry-run", "--mode", "public"},
                    {{"MIRN_WRANGLER", " npx wrangler "}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("command: npx wrangler pages deploy ")) << r.out;
  EXPECT_NE(r.out.find("\npages_project: mirn-rossi-family-2\n"), std::string::npos);

  // Without a configured prefix or a wrangler on PATH, only an installed npx copy may run.
  const sfs::path npx =
      tools_.write("npx/npx", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (tools_.path() / "argv").string() + "\"\n");
  sfs::permissions(npx, sfs::perms::owner_all);
  r = run({"share", "deploy", "--project", "p", "--mode", "public"},
          {{"MIRN_WRANGLER", std::nullopt}, {"PATH", npx.parent_path().string() + ":/usr/bin:/bin"}});
  ASSERT_EQ(r.status, 0) << r.err;
  // npx is started as "npx --no wrangler ...", so only an installed copy may run.
  EXPECT_EQ(tool_argv().at(0), "--no");
  EXPECT_EQ(tool_argv().at(1), "wrangler");

  // Names that begin with a dash or a dot, or that hold a space, slash, @, colon, ? or % are all
  // refused; --dry-run would run nothing even if one got through.
  for (const char* bad : {"-x", ".hidden", "a b", "a/b", "a@b", "a:b", "a?b", "a%b"}) {
    r = run({"share", "deploy", "--project", "p", "--dry-run", std::string("--pages-project=") + bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_TRUE(r.err.starts_with("error: invalid pages project name: ")) << r.err;
  }
}

// ---- the access gate against the fake API ----

class Access : public Publish {
 protected:
  RunResult api_run(const FakeApi& api, std::vector<std::string> args,
                    std::map<std::string, std::optional<std::string>> env = {}) const {
    // emplace keeps a caller's own MIRN_CF_API_BASE or account id if one was passed; otherwise
    // requests go to the fake under account acct1.
    env.emplace("MIRN_CF_API_BASE", api.base());
    env.emplace("CLOUDFLARE_ACCOUNT_ID", "acct1");
    return run(std::move(args), env);
  }
  TempDir api_dir_;
};

// The four cases cover no application, a domain given in a different case with a trailing space, a
// host named only inside a destination URI, and a policy with no email include.
TEST_F(Access, StatusFollowsTheApplicationsOnTheHost) {
  const struct {
    const char* name;
    Json apps;
    std::string gated;
    std::string reason;
  } cases[] = {
      {"none", Json::array(), "false", "\"no_app\""},
      {"one", Json::array({app("a1", "MIRN-P.pages.dev ", emails_include({"Ann@x.org"}))}), "true", "null"},
      {"destination",
       Json::array({Json{{"id", "a2"},
                         {"destinations", Json::array({Json{{"uri", "team.example/mirn-p.pages.dev"}}})},
                         {"policies", Json::array({Json{{"include", Json::array({Json{{"email", "b@x.org"}}})}}})}}}),
       "true", "null"},
      {"no addresses", Json::array({app("a3", "mirn-p.pages.dev", Json::array({Json{{"everyone", Json::object()}}}))}),
       "false", "\"no_emails\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Every GET on the fake returns this body, whatever its path.
    const FakeApi api(dir, Json{{"GET", reply(200, json::line(ok_body(c.apps)))}});
    const RunResult r = api_run(api, {"share", "access-status", "--pages-project", "mirn-p", "--project", "p"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json status = json::parse(r.out);
    // Compares dump() so that JSON null and a string reason are told apart, for example "null"
    // against "\"no_app\"".
    EXPECT_EQ(status["gated"].dump(), c.gated);
    EXPECT_EQ(status["reason"].dump(), c.reason);
    // Empty because this project has no saved invite list.
    EXPECT_EQ(status["local_emails"], Json::array());
    const std::vector<Json> requests = api.requests();
    // Exactly one request, sent to the account's apps listing with the token as a Bearer header.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], "/accounts/acct1/access/apps");
    EXPECT_EQ(requests[0]["headers"]["Authorization"], std::string("Bearer ") + kToken);
  }
}

TEST_F(Access, AGatedFamilySiteGoesUpWithTheReminder) {
  TempDir dir;
  const FakeApi api(dir, Json{{"GET", reply(200, json::line(ok_body(Json::array({
                                                     app("a1", "mirn-p.pages.dev", emails_include({"a@x.org"})),
                                                 }))))}});
  const RunResult r = api_run(api, {"share", "deploy", "--project", "p"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A gated family deploy succeeds and ends with the reminder line after the OK.
  EXPECT_TRUE(
      r.out.ends_with("deploy: OK\nreminder: mode=family expects Cloudflare Access on this hostname "
                      "(mirn share access-plan \u2026)\n"))
      << r.out;
  EXPECT_EQ(tool_argv().at(0), "pages");
  expect_no_token_in_vault();
}

TEST_F(Access, ApiFailuresAreErrorsNeverNotGated) {
  const std::string apps = "/accounts/acct1/access/apps";
  const struct {
    const char* name;
    Json get;
    std::string error;
  } cases[] = {
      {"403", reply(403, std::string("denied for ") + kToken),
       "error: Cloudflare API GET " + apps + " → HTTP 403: denied for [token]\n"},
      {"403 cut inside the token", reply(403, std::string(65533, 'x') + kToken),
       "error: Cloudflare API GET " + apps + " → HTTP 403: " + std::string(65533, 'x') + "[token]\n"},
      {"success false", reply(200, "{\"success\": false, \"errors\": [{\"code\": 10000}]}"),
       "error: Cloudflare API error: [{'code': 10000}]\n"},
      {"not json", reply(200, "<html>"), "error: "},
      {"redirect", Json{{"status", 302}, {"body", ""}, {"headers", {{"Location", "http://127.0.0.1:1/"}}}},
       "error: Cloudflare API GET " + apps + " → HTTP 302: \n"},
      {"two matches",
       reply(200, json::line(ok_body(Json::array({app("a1", "mirn-p.pages.dev", emails_include({"a@x.org"})),
                                                  app("a2", "mirn-p.pages.dev", emails_include({"a@x.org"}))})))),
       "error: multiple Access apps match mirn-p.pages.dev — clean up in Cloudflare Zero Trust\n"},
      {"hostile id",
       reply(200, json::line(ok_body(Json::array({app("../x", "mirn-p.pages.dev", emails_include({"a@x.org"}))})))),
       "error: Cloudflare API returned an invalid application id: '../x'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const FakeApi api(dir, Json{{"GET", c.get}});
    // Each failure is an error for both status and deploy, never a plain "not gated", and the
    // deploy never starts the tool.
    RunResult r = api_run(api, {"share", "access-status", "--pages-project", "mirn-p"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    EXPECT_EQ(r.out, "");
    r = api_run(api, {"share", "deploy", "--project", "p"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
    EXPECT_TRUE(tool_argv().empty());
  }
  // A closed port is an input-output failure, and a hostile account id never reaches the path.
  RunResult r = run({"share", "access-status", "--pages-project", "mirn-p"},
                    {{"MIRN_CF_API_BASE", "http://127.0.0.1:1"}, {"CLOUDFLARE_ACCOUNT_ID", "acct1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
  // An account id with a slash is refused by name, with its value quoted.
  r = run({"share", "access-status", "--pages-project", "mirn-p"},
          {{"MIRN_CF_API_BASE", "http://127.0.0.1:1"}, {"CLOUDFLARE_ACCOUNT_ID", "a/../b"}});
  EXPECT_EQ(r.err, "error: invalid Cloudflare account id: 'a/../b'\n");
}

TEST_F(Access, AnUnansweredRequestEndsAtItsTimeOut) {
  TempDir dir;
  const FakeApi api(dir, Json{{"GET", Json{{"hang", true}}}});
  // cf_request is called directly in this process, so the base is set for the process and restored
  // when the test ends.
  const mirn::testing::ScopedEnv base("MIRN_CF_API_BASE", api.base());
  try {
    (void)cf_request("GET", "/accounts/acct1/access/apps", kToken, nullptr, 1);
    ADD_FAILURE() << "answered";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()).find(kToken), std::string::npos) << e.what();
  }
  // One logged request shows the request was sent and the wait, not the connection, timed out.
  EXPECT_EQ(api.requests().size(), 1u);
}

TEST_F(Access, ABaseThatIsNotHttpsOrLoopbackIsRefusedBeforeConnecting) {
  // Plain http to a non-loopback host, a file URL, a host hidden behind user info, a host name
  // that only begins with the loopback address, an empty host, a non-loopback IPv6 address, and
  // https with user info are all refused before connecting.
  for (const char* base : {"http://example.com", "file:///etc/passwd", "http://localhost@evil.example",
                           "http://127.0.0.1.evil.example", "https://", "http://[::2]", "https://user@api.example"}) {
    const RunResult r = run({"share", "access-status", "--pages-project", "mirn-p"},
                            {{"MIRN_CF_API_BASE", base}, {"CLOUDFLARE_ACCOUNT_ID", "acct1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("error: MIRN_CF_API_BASE must be an https address: '") + base + "'\n");
  }
  // A loopback https server with a certificate of its own is refused on verification.
  TempDir dir;
  const std::string cert = (dir.path() / "cert.pem").string();
  const std::string key = (dir.path() / "key.pem").string();
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " + key +
                         " -out " + cert + " >/dev/null 2>&1")
                            .c_str()),
            0);
  const FakeApi api(dir, Json{{"GET", reply(200, json::line(ok_body(Json::array())))}}, true);
  const RunResult r = run({"share", "access-status", "--pages-project", "mirn-p"},
                          {{"MIRN_CF_API_BASE", api.base("https")}, {"CLOUDFLARE_ACCOUNT_ID", "acct1"}});
  EXPECT_EQ(r.status, 1);
  // Verification fails during the handshake, so the fake logs no request.
  EXPECT_TRUE(api.requests().empty());
  // A token holding CR and LF is refused with a message that does not repeat it.
  const RunResult bad_token = run({"share", "access-status", "--pages-project", "mirn-p"},
                                  {{"CLOUDFLARE_API_TOKEN", "abc\r\nX-Evil: 1"}, {"CLOUDFLARE_ACCOUNT_ID", "acct1"}});
  EXPECT_EQ(bad_token.err, "error: CLOUDFLARE_API_TOKEN holds characters no API token has\n");
}

TEST_F(Access, ApplyUpdatesOrCreatesAndSavesTheInviteList) {
  // The file mixes a Markdown table, bold text and an invalid 0xff byte; the table's header rows
  // yield no address.
  const std::string file = tools_
                               .write("invites.md",
                                      "# invites\n\n| email | note |\n|---|---|\n| Ann@X.org | aunt |\n"
                                      "**bob@x.org**\nbad\xff line@x.org\n")
                               .string();
  {
    TempDir dir;
    // The one application already covering the host has an empty include list, so the plan updates
    // it with a PUT rather than creating another.
    const FakeApi api(
        dir, Json{{"GET", reply(200, json::line(ok_body(Json::array({app("a1", "mirn-p.pages.dev", Json::array())}))))},
                  {"PUT", reply(200, json::line(ok_body(Json{{"id", "a1"}})))}});
    const RunResult r = api_run(api, {"share", "access-plan", "--pages-project", "mirn-p", "--project", "p", "--email",
                                      " ÉVA@x.org ", "--emails-file", file, "--apply"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Json result = json::parse(r.out);
    EXPECT_EQ(result["action"], "updated");
    EXPECT_EQ(result["app_id"], "a1");
    const std::vector<Json> requests = api.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["method"], "PUT");
    EXPECT_EQ(requests[1]["path"], "/accounts/acct1/access/apps/a1");
    const std::string body = requests[1]["body"].get<std::string>();
    EXPECT_TRUE(
        body.starts_with("{\"name\": \"mirn-mirn-p\", \"type\": \"self_hosted\", \"domain\": "
                         "\"mirn-p.pages.dev\""))
        << body;
    EXPECT_NE(body.find("\"\\u00e9va@x.org\""), std::string::npos) << body;
    const std::vector<std::string> lines = mirn::testing::lines_of(read_file(project() / "share/ACCESS-EMAILS.md"));
    // Five header lines, of which the first three are checked, followed by the four addresses.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "# Mirn Access invite list");
    EXPECT_TRUE(lines[1].starts_with("# updated: ") && lines[1].ends_with("Z"));
    EXPECT_EQ(lines[2], "# pages_project: mirn-p");
    // Command-line addresses come first, then the file's in order; the bold marks are dropped, and
    // the invalid byte is replaced by U+FFFD (EF BF BD).
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.end()),
              (std::vector<std::string>{"éva@x.org", "ann@x.org", "bob@x.org", "bad\xef\xbf\xbd line@x.org"}));
  }
  {
    TempDir dir;
    // No application covers the host, so the plan POSTs a new one and reports the id the fake
    // returns.
    const FakeApi api(dir, Json{{"GET", reply(200, json::line(ok_body(Json::array())))},
                                {"POST", reply(200, json::line(ok_body(Json{{"id", "new1"}})))}});
    const RunResult r =
        api_run(api, {"share", "access-plan", "--pages-project", "mirn-p", "--email", "a@x.org", "--apply"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["action"], "created");
    EXPECT_EQ(json::parse(r.out)["app_id"], "new1");
    EXPECT_EQ(api.requests().back()["method"], "POST");
  }
  expect_no_token_in_vault();
}

TEST_F(Access, PlansDryRunsAndRefusals) {
  // Two addresses that differ only in case and a trailing space collapse into one; with no token,
  // --dry-run still prints the plan, with a placeholder account id in the path.
  RunResult r = run({"share", "access-plan", "--pages-project", "mirn-p", "--email", "A@x.org", "--email", "a@x.org ",
                     "--apply", "--dry-run"},
                    {{"CLOUDFLARE_API_TOKEN", std::nullopt}});
  ASSERT_EQ(r.status, 0) << r.err;
  Json result = json::parse(r.out);
  EXPECT_EQ(result["path"], "/accounts/<ACCOUNT_ID>/access/apps");
  EXPECT_EQ(result["action"], "create");
  EXPECT_EQ(result["emails"], Json::array({"a@x.org"}));
  EXPECT_EQ(result["body"]["policies"][0]["name"], "mirn-mirn-p-family-emails");

  {  // A failing lookup keeps the dry run's shape and says so once.
    TempDir dir;
    // The lookup fails with HTTP 500, yet the dry run keeps its create plan and writes exactly one
    // line to stderr.
    const FakeApi api(dir, Json{{"GET", reply(500, "down")}});
    r = api_run(api,
                {"share", "access-plan", "--pages-project", "mirn-p", "--email", "a@x.org", "--apply", "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["action"], "create");
    EXPECT_EQ(mirn::testing::lines_of(r.err).size(), 1u) << r.err;
  }

  const struct {
    std::vector<std::string> args;
    std::string error;
  } refusals[] = {
      {{"--email", "nobody"}, "error: invalid email: 'nobody'\n"},
      {{}, "error: at least one email required for Access allowlist\n"},
      {{"--email", "a@x.org", "--apply"},
       "error: CLOUDFLARE_ACCOUNT_ID (or MIRN_CF_ACCOUNT_ID) required to apply Access\n"},
  };
  // run() unsets both account-id variables, which is why --apply is refused in the third case.
  for (const auto& c : refusals) {
    std::vector<std::string> args{"share", "access-plan", "--pages-project", "mirn-p", "--project", "p"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
  }
  // No refusal writes the invite list.
  EXPECT_FALSE(sfs::exists(project() / "share/ACCESS-EMAILS.md"));
}

TEST_F(Access, ThePreflightReportsWhatIsMissing) {
  // No wrangler on PATH, only a token: not ok, the last hint, exit 1.
  RunResult r = run({"share", "cf-check", "--json"}, {{"PATH", "/nonexistent"}});
  // Not ok exits 1 and still prints JSON, with nothing on stderr.
  EXPECT_EQ(r.status, 1);
  Json result = json::parse(r.out);
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["hint"],
            "Connect Cloudflare: set CLOUDFLARE_API_TOKEN and CLOUDFLARE_ACCOUNT_ID (or run `wrangler login`).");
  EXPECT_EQ(r.err, "");
  // The fake tool on PATH answers whoami.
  r = run({"share", "cf-check"}, {{"PATH", tool_.parent_path().string() + ":/usr/bin:/bin"}});
  EXPECT_EQ(r.status, 0);
  result = json::parse(r.out);
  EXPECT_EQ(result["wrangler_ok"], true);
  // The fake tool prints tool-out on stdout and tool-err on stderr; only tool-out shows up as the
  // detail.
  EXPECT_EQ(result["wrangler_detail"], "tool-out");
  EXPECT_EQ(tool_argv(), std::vector<std::string>{"whoami"});
}

}  // namespace
}  // namespace mirn::share
