/*
 * Tests fetch_pinned_comuni and the mirn-fetch-comuni program against a local HTTPS server that
 * serves one scenario per leading path segment. TestServer starts the server through a Python
 * script and reads back the port, the pid and each scenario's digest from files the script leaves
 * in a temporary folder. It kills the server when the fixture ends. The FetchComuni fixture either
 * calls the function in process with the server's certificate or runs the program with matching
 * environment variables. Each test checks both the failure message and what remains in the cache
 * folder. One test against the public registry runs only on request.
 */
#include "extract/fetch/fetch_comuni.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "common/fs.h"
#include "common/json.h"
#include "common/process.h"
#include "common/testing/harness.h"
#include "extract/comune.h"

namespace mirn::extract {
namespace {

using testing::failure_of;
using testing::TempDir;

// The local HTTPS server of https_test_server.py, ended with the fixture.
class TestServer {
 public:
  TestServer() {
    // The script must exit 0 after writing server.json and digests.json; the server keeps running
    // under the pid it reports.
    const process::Result r = process::run(
        {.argv = {"/usr/bin/python3", MIRN_TEST_SERVER, "--workdir", dir_.path().string()}, .timeout_seconds = 60});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const Json server = json::read_file(fs::Env::posix(), dir_.path() / "server.json");
    port_ = server.at("port").get<int>();
    pid_ = server.at("pid").get<int>();
    digests_ = json::read_file(fs::Env::posix(), dir_.path() / "digests.json");
  }
  // SIGKILL is sent each time the fixture is destroyed, without waiting for the server to finish.
  ~TestServer() { ::kill(pid_, SIGKILL); }

  // The scenario is the first path segment, so url("ok") puts the pinned tarball path under it;
  // the scheme argument lets a test build an http address that the code must refuse.
  std::string registry(const std::string& scenario, const std::string& scheme = "https") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/" + scenario;
  }
  std::string url(const std::string& scenario) const { return registry(scenario) + std::string(COMUNI_TARBALL_PATH); }
  // What the scenario serves hashes to (64 zeros for scenarios of no body).
  std::string digest(const std::string& scenario) const {
    return json::get_text(digests_, scenario).value_or(std::string(64, '0'));
  }
  std::filesystem::path cert() const { return dir_.path() / "cert.pem"; }

 private:
  TempDir dir_;
  int port_ = 0;
  int pid_ = 0;
  Json digests_;
};

class FetchComuni : public ::testing::Test {
 protected:
  TestServer server;
  TempDir cache;
  // The same file names the cache uses, so provenance() matches the path that replace_extension
  // derives from destination().
  std::filesystem::path destination() const { return cache.path() / "lista-comuni-2.3.23.json"; }
  std::filesystem::path provenance() const { return cache.path() / "lista-comuni-2.3.23.meta.json"; }

  // In process, with the digest of what the scenario serves.
  std::string fetch(const std::string& scenario, double timeout = 30) {
    // redirect-https ends at the ok tarball, so it expects the ok digest; every call trusts the
    // server's certificate through ca_file.
    return failure_of([&] {
      fetch_pinned_comuni({.destination = destination(),
                           .url = server.url(scenario),
                           .timeout_seconds = timeout,
                           .expected_sha256 = server.digest(scenario == "redirect-https" ? "ok" : scenario),
                           .ca_file = server.cert()});
    });
  }

  // The program itself, which only accepts the pinned digest.
  testing::RunResult program(const std::string& registry, bool trusted = true) {
    testing::RunOptions options;
    // The cache is pointed into the fixture's folder. When trusted is false the CA variable stays
    // unset, so the server's certificate is checked against the system's trust.
    options.env["MIRN_COMUNI_CACHE"] = cache.path().string();
    options.env["MIRN_COMUNI_REGISTRY"] = registry;
    options.env["MIRN_COMUNI_CA_FILE"] = trusted ? std::optional(server.cert().string()) : std::nullopt;
    return testing::run_binary(MIRN_FETCH_BIN, {}, options);
  }
};

TEST_F(FetchComuni, WritesTheCacheAndItsProvenance) {
  // Three scenarios that must all succeed; each one rewrites the same cache, and the checks read
  // the file just written.
  for (const std::string scenario : {"ok", "redirect-https", "backslash"}) {
    EXPECT_EQ(fetch(scenario), "<no failure>") << scenario;
    const auto table = load_comuni(destination());
    ASSERT_EQ(table->rows().size(), 4u);
    EXPECT_EQ(resolve_comune("Paese di prova", std::nullopt, table.get()).cc, "Q999");
    EXPECT_EQ(resolve_comune("Forl\u00ec", std::nullopt, table.get()).prov, "FC");
    const Json meta = json::read_file(fs::Env::posix(), provenance());
    EXPECT_EQ(json::line(Json{meta.at("source"), meta.at("version"), meta.at("license"), meta.at("count")}),
              R"(["codice-fiscale-js", "2.3.23", "CC-BY-SA-4.0", 4])");
    EXPECT_EQ(meta.at("tarball"), server.url(scenario));
    EXPECT_EQ(meta.at("sha256"), server.digest(scenario == "redirect-https" ? "ok" : scenario));
    EXPECT_EQ(meta.at("comuni").size(), 4u);
  }
}

TEST_F(FetchComuni, RefusalsLeaveAnEarlierCacheAsItWas) {
  // Placeholder texts that any write would replace; the last two checks prove that no refusal
  // touched them.
  cache.write("lista-comuni-2.3.23.json", "earlier cache\n");
  cache.write("lista-comuni-2.3.23.meta.json", "earlier meta\n");
  const std::string url_of_over = server.url("over");
  const struct {
    std::string scenario, message;
  } cases[] = {
      {"exact", "is not a gzip-compressed tar archive"},  // 5,242,880 bytes pass the ceiling
      {"over", "tarball '" + url_of_over + "' exceeds the 5242880-byte ceiling (received >5242880 bytes)"},
      {"plain", "is not a gzip-compressed tar archive: not gzip"},
      {"bigmember", "tarball member package/dist/huge.bin is 8388609 bytes, over the 8388608-byte ceiling"},
      {"nolist", "lista-comuni.js not found in tarball " + server.url("nolist")},
      {"emptylist", "lista-comuni.js not found in tarball " + server.url("emptylist")},
      {"norows", "no COMUNI rows found in lista-comuni source"},
      {"notutf8", "is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    const std::string message = fetch(c.scenario);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.scenario << ": " << message;
  }
  EXPECT_EQ(
      failure_of([&] {
        // The default digest and time-out are used here, because the 404 is reported before any
        // digest is compared.
        fetch_pinned_comuni({.destination = destination(), .url = server.url("missing"), .ca_file = server.cert()});
      }),
      "HTTP 404 for " + server.url("missing"));
  EXPECT_EQ(testing::read_file(destination()), "earlier cache\n");
  EXPECT_EQ(testing::read_file(provenance()), "earlier meta\n");
}

TEST_F(FetchComuni, AStalledServerEndsAtTheTimeOut) {
  // A one-second time-out against a server that never finishes. libcurl's failure is reported as
  // cannot fetch, and no cache file appears.
  const std::string message = fetch("stall", 1);
  EXPECT_TRUE(message.starts_with("cannot fetch " + server.url("stall"))) << message;
  EXPECT_FALSE(std::filesystem::exists(destination()));
}

TEST_F(FetchComuni, TheProgramOnEveryFailurePath) {
  const struct {
    std::string registry;
    bool trusted;
    std::string message;
  } cases[] = {
      {server.registry("ok", "http"), true,
       "InvalidValueError: MIRN_COMUNI_REGISTRY must be an https:// address, got: " + server.registry("ok", "http")},
      {server.registry("ok"), false, "IoError: cannot fetch " + server.url("ok")},
      {server.registry("missing"), true, "IoError: HTTP 404 for " + server.url("missing")},
      {server.registry("redirect-http"), true, "IoError: cannot fetch " + server.url("redirect-http")},
      {server.registry("over"), true, "ComuniTarballTooLargeError: tarball '" + server.url("over") + "' exceeds"},
      {server.registry("ok"), true,
       "ComuniDigestMismatchError: SHA-256 mismatch for " + server.url("ok") + ": got " + server.digest("ok") +
           ", expected " + std::string(COMUNI_TARBALL_SHA256)},
  };
  // Every failure exits 1, prints nothing on stdout and starts stderr with the error's name and
  // message; the ok case fails only on the digest, because the program insists on the pinned one.
  for (const auto& c : cases) {
    const testing::RunResult r = program(c.registry, c.trusted);
    EXPECT_EQ(r.status, 1) << c.registry;
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // No case leaves anything in the cache folder, since each refusal comes before any write.
  EXPECT_TRUE(std::filesystem::is_empty(cache.path()));
  // Any argument, here --force, is a usage error with status 2.
  EXPECT_EQ(testing::run_binary(MIRN_FETCH_BIN, {"--force"}).status, 2);
}

// The real registry, only on request: never part of make check.
TEST(FetchComuniReal, PinnedTarballFromThePublicRegistry) {
  const char* wanted = std::getenv("MIRN_TEST_REAL_FETCH");
  // Skipped unless the variable is exactly 1, so ordinary runs never reach the network.
  if (!wanted || std::string(wanted) != "1") GTEST_SKIP() << "set MIRN_TEST_REAL_FETCH=1 to fetch the real list";
  TempDir cache;
  const testing::RunResult r =
      testing::run_binary(MIRN_FETCH_BIN, {}, {.env = {{"MIRN_COMUNI_CACHE", cache.path().string()}}});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto table = load_comuni(cache.path() / "lista-comuni-2.3.23.json");
  EXPECT_EQ(table->rows().size(), 13656u);
  EXPECT_EQ(resolve_comune("Napoli", std::nullopt, table.get()).cc, "F839");
}

}  // namespace
}  // namespace mirn::extract
