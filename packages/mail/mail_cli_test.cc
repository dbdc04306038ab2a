// The mail family through the real engine: mock mode alone, and live mode
// against the test's stub of the mailbox service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <tuple>

#include "common/json.h"
#include "common/testing/harness.h"
#include "common/testing/stub_server.h"

namespace mirn {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::StubRoute;
using testing::StubServer;
using testing::TempDir;
using testing::TempVault;
namespace stdfs = std::filesystem;

// The "secret-part" segment of this token is what expect_no_token searches for in output.
constexpr const char* kJwt = "eyJtoken.secret-part.sig";
constexpr const char* kSitePassword = "site pass word";

// Returns only the permission bits. If stat fails, the zero-initialised struct yields 0.
mode_t mode_of(const stdfs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// A home of its own, so that no test sees another's settings file.
struct MailHome {
  // Prepends "mail" and points HOME at this test's own directory. It also clears the three
  // MIRN_TEMP_MAIL_ variables, so the outer environment cannot leak in. emplace keeps any value
  // the caller already set, so values from live() win.
  RunResult mail(const std::vector<std::string>& args, RunOptions options = {}) const {
    std::vector<std::string> full = {"mail"};
    full.insert(full.end(), args.begin(), args.end());
    options.env.emplace("HOME", home.path().string());
    for (const char* name : {"MIRN_TEMP_MAIL_BASE", "MIRN_TEMP_MAIL_JWT", "MIRN_TEMP_MAIL_SITE_PASSWORD"}) {
      options.env.emplace(name, std::nullopt);
    }
    return vault.run(full, options);
  }
  // The live environment pointing at the stub.
  RunOptions live(const StubServer& stub, bool site_password = false) const {
    RunOptions options;
    // Adds a trailing slash so that every live request also checks that the client joins the base
    // and the path without a doubled slash.
    options.env["MIRN_TEMP_MAIL_BASE"] = stub.base() + "/";
    options.env["MIRN_TEMP_MAIL_JWT"] = kJwt;
    if (site_password) options.env["MIRN_TEMP_MAIL_SITE_PASSWORD"] = kSitePassword;
    return options;
  }
  stdfs::path settings() const { return home.path() / ".mirn/temp-mail.json"; }

  TempDir home;
  TempVault vault;
};

// Checks that neither output stream contains the token's middle part or the site password.
void expect_no_token(const RunResult& r) {
  for (const std::string& stream : {r.out, r.err}) {
    EXPECT_EQ(stream.find("secret-part"), std::string::npos) << stream;
    EXPECT_EQ(stream.find(kSitePassword), std::string::npos) << stream;
  }
}

TEST(MailCli, MockModeNeedsNothingAndTouchesNothing) {
  MailHome h;
  // A broken settings file is never read in mock mode.
  h.home.write(".mirn/temp-mail.json", "{broken");
  const RunResult status = h.mail({"status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(status.out, "mail: mirn-signup@mailbox.example.test mode=mock\n");
  // The spaces and uppercase in " MOCK " show that --mode is normalised before it is checked
  // against its choices.
  const RunResult inbox = h.mail({"inbox", "--mode", " MOCK "});
  EXPECT_EQ(inbox.status, 0) << inbox.err;
  EXPECT_EQ(inbox.out,
            "mail inbox: 1 message(s) mode=mock\n  [1] Your verification code ← noreply@familysearch.org "
            "otp=482913\n");
  const RunResult show = h.mail({"show", "--id", "99"});
  EXPECT_EQ(show.out,
            "subject: Your verification code\nfrom: noreply@familysearch.org\notp_guess: 482913\n---\n"
            "Your FamilySearch verification code is 482913.\n\n");
  const Json shown = json::parse(h.mail({"show", "--id", "99", "--json"}).out);
  EXPECT_EQ(shown["otp_guess"], "482913");
  EXPECT_EQ(shown["created_at"], "2026-07-22 12:00:00");
  // Mock mode left the broken file byte-for-byte unchanged.
  EXPECT_EQ(testing::read_file(h.settings()), "{broken");

  // Live mode does read the file, and the broken JSON fails the command with exit status 1.
  const RunResult live = h.mail({"status", "--mode", "live"});
  EXPECT_EQ(live.status, 1);
  EXPECT_NE(live.err.find("error: bad credentials file " + h.settings().string() + ": "), std::string::npos)
      << live.err;
  stdfs::remove(h.settings());
  EXPECT_EQ(h.mail({"status", "--mode", "live"}).err,
            "error: missing temp-mail credentials — set MIRN_TEMP_MAIL_BASE + MIRN_TEMP_MAIL_JWT or write "
            "~/.mirn/temp-mail.json (after creating a mailbox in the CF temp-email UI)\n");
  // An unknown mode and a non-integer limit are usage errors, with exit status 2 rather than 1.
  EXPECT_EQ(h.mail({"status", "--mode", "nope"}).status, 2);
  EXPECT_EQ(h.mail({"inbox", "--limit", "x"}).status, 2);
}

TEST(MailCli, LiveRequestsCarryTheHeadersAndClampedQueries) {
  MailHome h;
  StubServer stub;
  // The extra keys check that --json keeps every key of the reply, in order, while mode is
  // replaced with "live".
  stub.route("/api/settings", {.body = R"({"address": "a@x.test", "send_balance": 3, "mode": "svc", "extra": 1})"});
  const std::string mails = R"({"results": [{"id": 7, "subject": "Hi\u001b[31m", "sender": "s@x.test",
                                 "html": "<p>code 4242</p>"}, {"id": "b"}], "count": 2})";
  // Routes every request target that a clamped limit or offset can produce. An unclamped request
  // would hit no route.
  for (const char* target : {"/api/parsed_mails?limit=100&offset=0", "/api/parsed_mails?limit=1&offset=0",
                             "/api/parsed_mails?limit=20&offset=5", "/api/parsed_mails?limit=20&offset=0"}) {
    stub.route(target, {.body = mails});
  }
  const RunOptions live = h.live(stub, true);
  const RunResult status = h.mail({"status", "--mode", "live", "--json"}, live);
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(testing::keys_of(json::parse(status.out)),
            (std::vector<std::string>{"address", "send_balance", "mode", "extra"}));
  EXPECT_EQ(json::parse(status.out)["mode"], "live");
  const std::string first = "  [7] Hi\\x1b[31m ← s@x.test otp=4242\n";
  // A limit of 500 is sent as 100 and an offset of -3 as 0. A limit of 0 is sent as 1, and the
  // two-mail reply is then cut to one. The mail with id "b" lacks a subject and a sender, so it
  // prints "(no subject)" and an empty sender.
  for (const auto& [limit, offset, shown] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"500", "-3", "2 message(s) mode=live\n" + first + "  [b] (no subject) ← \n"},
           {"0", "0", "1 message(s) mode=live\n" + first},  // a reply past the limit is cut to it
           {"20", "5", "2 message(s) mode=live\n" + first + "  [b] (no subject) ← \n"}}) {
    const RunResult r = h.mail({"inbox", "--mode", "live", "--limit", limit, "--offset", offset}, live);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "mail inbox: " + shown);
    expect_no_token(r);
  }
  const std::vector<testing::StubRequest> seen = stub.requests();
  // Four requests were made: the status request plus three inbox runs. The --json run below comes
  // after this count.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].target, "/api/parsed_mails?limit=100&offset=0");
  EXPECT_EQ(seen[2].target, "/api/parsed_mails?limit=1&offset=0");
  EXPECT_EQ(seen[3].target, "/api/parsed_mails?limit=20&offset=5");
  for (const auto& request : seen) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kJwt);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("x-lang"), "en");
    EXPECT_EQ(request.header("x-custom-auth"), kSitePassword);
  }
  // --json keeps what the service sent, escape sequences included.
  EXPECT_NE(h.mail({"inbox", "--mode", "live", "--json"}, live).out.find("\\u001b[31m"), std::string::npos);
}

TEST(MailCli, WhatTheServiceSendsIsBoundedAndShownEscaped) {
  MailHome h;
  StubServer stub;
  const RunOptions live = h.live(stub);
  const std::string settings = stub.base() + "/api/settings";
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J\xc2\x9b";  // OSC title, BEL, clear, CSI
  const std::string escaped = "\\x1b]0;owned\\x07\\x1b[2J\\x9b";
  // The error body is cut at 300 characters, counted before escaping. The hostile text and its
  // newline take 16, leaving 284 e's.
  stub.route("/api/settings", {.status = 500, .body = hostile + "\n" + std::string(5000, 'e')});
  EXPECT_EQ(h.mail({"status", "--mode", "live"}, live).err,
            "error: HTTP 500 " + settings + ": " + escaped + "\\n" + std::string(300 - 16, 'e') + "\n");
  stub.route("/api/settings", {.body = json::line(Json{{"address", hostile + "@x.test"}})});
  EXPECT_EQ(h.mail({"status", "--mode", "live"}, live).out, "mail: " + escaped + "@x.test mode=live\n");

  // A mail's body keeps its lines; every text is cut at a thousand characters.
  stub.route("/api/parsed_mail/1",
             {.body = json::line(Json{{"subject", std::string(3000, 's')}, {"text", "a\tb\r\n" + hostile + "\n"}})});
  EXPECT_EQ(h.mail({"show", "--mode", "live", "--id", "1"}, live).out,
            "subject: " + std::string(1000, 's') + "\u2026\nfrom: \n---\na\tb\\r\n" + escaped + "\n\n");

  // Eight MiB of empty mails for a limit of 20: twenty are kept, as text and as JSON.
  std::string many = "{\"results\": [{}";
  while (many.size() < (8 << 20) - 8) many += ", {}";
  many += "]}";
  stub.route("/api/parsed_mails?limit=20&offset=0", {.body = many});
  const RunResult text = h.mail({"inbox", "--mode", "live"}, live);
  ASSERT_EQ(text.status, 0) << text.err;
  // The expected 21 lines are the header plus the 20 mails kept for the default limit.
  EXPECT_EQ(testing::lines_of(text.out).size(), 21u);
  EXPECT_TRUE(text.out.starts_with("mail inbox: 20 message(s) mode=live\n  [] (no subject) ← \n"));
  const RunResult listed = h.mail({"inbox", "--mode", "live", "--json"}, live);
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(json::parse(listed.out)["results"].size(), 20u);
  // Elsewhere in a reply, more values than a reply may make are refused.
  std::string values = "{\"junk\": [0";
  for (int i = 0; i < 200000; ++i) values += ",0";
  values += "]}";
  stub.route("/api/settings", {.body = values});
  EXPECT_EQ(h.mail({"status", "--mode", "live"}, live).err,
            "error: unexpected reply from " + settings + ": more than 131072 values\n");
}

TEST(MailCli, IdsTravelAsOnePathSegment) {
  MailHome h;
  StubServer stub;
  const RunOptions live = h.live(stub);
  const struct {
    std::string id;
    std::string target;
  } cases[] = {{"..", "/api/parsed_mail/%2E%2E"},
               {"a/b", "/api/parsed_mail/a%2Fb"},
               {"%2F", "/api/parsed_mail/%252F"},
               {"?x", "/api/parsed_mail/%3Fx"},
               {"42", "/api/parsed_mail/42"}};
  for (const auto& c : cases) stub.route(c.target, {.body = R"({"id": 1, "subject": "s", "text": "pin 1234"})"});
  for (const auto& c : cases) {
    const RunResult r = h.mail({"show", "--mode", "live", "--id", c.id}, live);
    EXPECT_EQ(r.status, 0) << c.id << r.err;
    EXPECT_EQ(r.out, "subject: s\nfrom: \notp_guess: 1234\n---\npin 1234\n") << c.id;
  }
  std::vector<std::string> targets;
  for (const auto& request : stub.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{cases[0].target, cases[1].target, cases[2].target, cases[3].target,
                                               cases[4].target}));
  // A blank id fails before any request. The request count stays at five.
  EXPECT_EQ(h.mail({"show", "--mode", "live", "--id", " "}, live).err, "error: mail id is empty\n");
  EXPECT_EQ(stub.requests().size(), 5u);
}

TEST(MailCli, BadRepliesAndBadCredentials) {
  MailHome h;
  StubServer stub;
  const std::string settings = stub.base() + "/api/settings";
  const RunOptions live = h.live(stub);
  // Installs the route, runs a live status, and expects exit status 1 with no secret in either
  // stream.
  const auto error_of = [&](StubRoute route, const RunOptions& options) {
    stub.route("/api/settings", std::move(route));
    const RunResult r = h.mail({"status", "--mode", "live"}, options);
    EXPECT_EQ(r.status, 1) << r.err;
    expect_no_token(r);
    return r.err;
  };
  EXPECT_EQ(error_of({.status = 401, .body = std::string(5000, 'u')}, live),
            "error: HTTP 401 " + settings + ": " + std::string(300, 'u') + "\n");
  EXPECT_EQ(error_of({.body = "nope"}, live), "error: invalid JSON from " + settings + "\n");
  EXPECT_EQ(error_of({.body = "[1]"}, live), "error: unexpected reply from " + settings + ": not a JSON object\n");
  EXPECT_EQ(error_of({.body = std::string(8 << 20, ' ') + "{}"}, live),
            "error: response too large from " + settings + " (over 8388608 bytes)\n");
  // A redirect is not followed. It is reported as an HTTP 302 error on the original URL.
  EXPECT_EQ(error_of({.redirect_to = "https://elsewhere.test/"}, live).rfind("error: HTTP 302 " + settings, 0), 0u);
  stub.route("/api/parsed_mails?limit=20&offset=0", {.body = R"({"results": {}})"});
  EXPECT_EQ(
      h.mail({"inbox", "--mode", "live"}, live).err,
      "error: unexpected reply from " + stub.base() + "/api/parsed_mails?limit=20&offset=0: results is not a list\n");
  // An empty reply is an empty object; no results is an empty list.
  stub.route("/api/settings", {.body = ""});
  EXPECT_EQ(h.mail({"status", "--mode", "live"}, live).out, "mail:  mode=live\n");
  stub.route("/api/parsed_mails?limit=20&offset=0", {.body = "{}"});
  EXPECT_EQ(h.mail({"inbox", "--mode", "live"}, live).out, "mail inbox: 0 message(s) mode=live\n");

  // Nothing listens: the reason, after the address.
  const int closed = StubServer().port();
  RunOptions gone = live;
  gone.env["MIRN_TEMP_MAIL_BASE"] = "http://127.0.0.1:" + std::to_string(closed);
  EXPECT_EQ(h.mail({"status", "--mode", "live"}, gone)
                .err.rfind("error: URL error http://127.0.0.1:" + std::to_string(closed) + "/api/settings: ", 0),
            0u);

  // Credentials that would break a header, and bases that would send the token in the clear.
  RunOptions bad = live;
  bad.env["MIRN_TEMP_MAIL_JWT"] = "a\rb";
  EXPECT_EQ(h.mail({"status", "--mode", "live"}, bad).err, "error: bad credentials: jwt holds a control character\n");
  bad = live;
  bad.env["MIRN_TEMP_MAIL_SITE_PASSWORD"] = "x\ny";
  EXPECT_EQ(h.mail({"status", "--mode", "live"}, bad).err,
            "error: bad credentials: site_password holds a control character\n");
  for (const std::string base : {"http://mail.example.test", "https://u@mail.example.test", "http://127.0.0.2:1"}) {
    bad = live;
    bad.env["MIRN_TEMP_MAIL_BASE"] = base;
    EXPECT_EQ(h.mail({"status", "--mode", "live"}, bad).err,
              "error: temp-mail base must be https (http only to 127.0.0.1, localhost or ::1): " + base + "\n");
  }
  // Eight requests were made: five from error_of, one from the list check, two from the empty
  // replies. The closed port and the refused credentials added none.
  EXPECT_EQ(stub.requests().size(), 8u);
}

TEST(MailCli, ConfigureKeepsTheTokenPrivate) {
  MailHome h;
  StubServer stub;
  stub.route("/api/settings", {.body = R"({"address": "a@x.test"})"});
  // The trailing "//" is stripped from the saved base. Standard input supplies the token line
  // first and the site password second.
  const RunResult saved = h.mail({"configure", "--base", stub.base() + "//", "--jwt", "-", "--site-password", "-"},
                                 {.stdin_data = std::string(kJwt) + "\n" + kSitePassword + "\n"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "ok settings address=a@x.test\nsaved credentials → " + h.settings().string() +
                           " (mode 0600; not in git)\n");
  expect_no_token(saved);
  EXPECT_EQ(testing::read_file(h.settings()),
            json::pretty(Json{{"base", stub.base()}, {"jwt", kJwt}, {"site_password", kSitePassword}}) + "\n");
  // The file is readable only by its owner, and its directory is usable only by its owner.
  EXPECT_EQ(mode_of(h.settings()), 0600u);
  EXPECT_EQ(mode_of(h.settings().parent_path()), 0700u);
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].header("x-custom-auth"), kSitePassword);

  // The saved file is what live commands use; one others can read draws a warning.
  stdfs::permissions(h.settings(), stdfs::perms::others_read, stdfs::perm_options::add);
  const RunResult status = h.mail({"status", "--mode", "live"});
  EXPECT_EQ(status.out, "mail: a@x.test mode=live\n");
  EXPECT_NE(status.err.find("warning: " + h.settings().string() + " is readable by other users"), std::string::npos);

  // A refused check saves nothing; --skip-check sends nothing; a token on the command line is warned about.
  stdfs::remove(h.settings());
  // The check fails with HTTP 401, so configure saves nothing. The warning about --jwt on the
  // command line is printed before the error.
  stub.route("/api/settings", {.status = 401, .body = "no"});
  EXPECT_EQ(h.mail({"configure", "--base", stub.base(), "--jwt", kJwt}).err,
            "warning: --jwt leaves the jwt in the argument list, where other programs can read it; prefer --jwt - "
            "with the jwt on standard input\nerror: HTTP 401 " +
                stub.base() + "/api/settings: no\n");
  EXPECT_FALSE(stdfs::exists(h.settings()));
  const RunResult skipped = h.mail({"configure", "--base", "https://mail.example.test/", "--jwt", "-", "--skip-check"},
                                   {.stdin_data = "t2\n"});
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(json::parse(testing::read_file(h.settings()))["base"], "https://mail.example.test");
  EXPECT_EQ(stub.requests().size(), 3u);  // the check, the status and the refused check
  // A base that is not allowed is refused even with --skip-check. The "t2" file saved earlier is
  // left in place.
  for (const char* base : {"http://mail.example.test", "https://user:pw@mail.example.test"}) {
    const RunResult r = h.mail({"configure", "--base", base, "--jwt", "-", "--skip-check"}, {.stdin_data = "t3\n"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("error: temp-mail base must be https (http only to 127.0.0.1, localhost or ::1): ") +
                         base + "\n");
  }
  EXPECT_EQ(json::parse(testing::read_file(h.settings()))["jwt"], "t2");
}

TEST(MailCli, BindRecordsTheAddressAndNeverTheToken) {
  MailHome h;
  h.vault.create_project("p");
  StubServer stub;
  // The surrounding spaces test that the live address is stripped before it is stored and shown.
  stub.route("/api/settings", {.body = R"({"address": " live@x.test "})"});
  const RunResult bound = h.mail({"bind", "--project", "p", "--mode", "live", "--note", "fs", "--json"}, h.live(stub));
  ASSERT_EQ(bound.status, 0) << bound.err;
  const stdfs::path file = h.vault.project("p") / "ops/temp-mail.json";
  EXPECT_EQ(bound.out.substr(0, bound.out.find('\n')), "mail bind: live@x.test → " + file.string());
  const std::string stored = testing::read_file(file);
  EXPECT_EQ(stored.find("secret-part"), std::string::npos);
  const Json binding = json::parse(stored);
  EXPECT_EQ(testing::keys_of(binding), (std::vector<std::string>{"schema_version", "project_id", "address", "purpose",
                                                                 "bound_at", "note", "jwt_location"}));
  EXPECT_EQ(binding["address"], "live@x.test");
  EXPECT_EQ(binding["purpose"], "portal_signup");
  EXPECT_EQ(binding["note"], "fs");
  EXPECT_EQ(binding["jwt_location"], "env_or_dot_mirn_temp_mail_json");
  // The JSON printed after the first line equals the stored binding.
  EXPECT_EQ(json::parse(bound.out.substr(bound.out.find('\n') + 1)), binding);

  // A mock bind with no --address overwrites the earlier live binding with the mock address.
  EXPECT_EQ(h.mail({"bind", "--project", "p"}).out,
            "mail bind: mirn-signup@mailbox.example.test → " + file.string() + "\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"bind", "--project", "p", "--address", "nobody"}, "error: address must look like an email\n"},
      {{"bind", "--project", "p", "--address", "  "}, "error: address must look like an email\n"},
      {{"bind", "--project", "nosuch"}, "error: project not found: nosuch\n"},
  };
  for (const auto& c : refused) {
    const RunResult r = h.mail(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // None of the refused binds changed the stored file.
  EXPECT_EQ(json::parse(testing::read_file(file))["address"], "mirn-signup@mailbox.example.test");
}

}  // namespace
}  // namespace mirn
