/*
 * Drives archive capture end to end in a temporary vault, mostly through the CLI and in a few
 * cases through capture_url directly. ArchiveVault creates project p and clears the three
 * SingleFile settings on every run, so the host environment does not change the outcome. It also
 * writes small shell scripts that act as the archiver. The tests cover the exact mock page and its
 * provenance, refused addresses and projects, and the archiver search order. They also cover
 * failure and timeout reasons, the archiver running without the writer lock, and distinct names
 * within one microsecond.
 */
#include "archive/capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/testing/harness.h"

namespace mirn::archive {
namespace {

using testing::RunOptions;
using testing::RunResult;
namespace stdfs = std::filesystem;

// The ampersand and angle brackets let the tests check that the mock page escapes the URL.
constexpr const char* kUrl = "https://www.familysearch.org/ark:/61903/x?a=1&b=<2>";
// Must match kMissingReason in capture.cc word for word.
constexpr const char* kMissing =
    "set MIRN_SINGLEFILE_BIN to SingleFile CLI path (or MIRN_SINGLEFILE_ALLOW_PATH=1 for PATH), or use --mode mock";

class ArchiveVault {
 public:
  ArchiveVault() { vault_.create_project("p"); }
  RunResult capture(std::vector<std::string> args, RunOptions options = {}) const {
    // emplace leaves a setting the caller already gave untouched, so only settings the caller did
    // not give receive nullopt.
    for (const char* name : {ENV_SINGLEFILE_BIN, ENV_SINGLEFILE_ALLOW_PATH, ENV_SINGLEFILE_FORCE})
      options.env.emplace(name, std::nullopt);
    args.insert(args.begin(), {"archive", "capture", "--project", "p"});
    return vault_.run(args, options);
  }
  stdfs::path archives() const { return vault_.project("p") / "archives"; }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    // A missing archives folder gives an empty list instead of an error.
    if (stdfs::exists(archives()))
      for (const auto& e : stdfs::directory_iterator(archives())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every call writes to the same path, bin/single-file, which is also the name the PATH lookup
  // searches for. A mode of 0644 leaves the script without execute permission.
  stdfs::path archiver(const std::string& body, mode_t mode = 0755) const {
    const stdfs::path p = vault_.dir().write("bin/single-file", "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), mode);
    return p;
  }
  const testing::TempVault& vault() const { return vault_; }

 private:
  testing::TempVault vault_;
};

TEST(ArchiveCapture, MockPageAndItsProvenance) {
  const ArchiveVault v;
  // The URL has leading spaces, and the printed line shows it without them, so the checked address
  // is trimmed.
  const RunResult r = v.capture({"--url", std::string("  ") + kUrl});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> files = v.files();
  ASSERT_EQ(files.size(), 2u);
  // Drops ".html" (five characters); in sorted order the page comes before its ".json" file.
  const std::string stem = files[0].substr(0, files[0].size() - 5);
  EXPECT_EQ(files[1], stem + ".json");
  EXPECT_TRUE(files[0].ends_with("_www_familysearch_org.html")) << files[0];
  EXPECT_EQ(r.out, "archive mode=mock path=" + (v.archives() / files[0]).string() + " url=" + kUrl + "\n");

  const std::string escaped = "https://www.familysearch.org/ark:/61903/x?a=1&amp;b=&lt;2&gt;";
  EXPECT_EQ(testing::read_file(v.archives() / files[0]),
            "<!doctype html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
            "  <title>Mirn archive mock</title>\n  <meta name=\"mirn-archive-mode\" content=\"mock\">\n"
            "  <meta name=\"mirn-source-url\" content=\"" +
                escaped + "\">\n</head>\n<body>\n  <p>Mock SingleFile archive (K202). Not a live page capture.</p>\n" +
                "  <p>Source: <code>" + escaped + "</code></p>\n" +
                "  <p>auto_merge=false \u2014 human Approve only for the tree.</p>\n</body>\n</html>\n");
  const Json provenance = json::parse(testing::read_file(v.archives() / files[1]));
  // The keys are compared as a list, so their order is checked as well as their presence.
  EXPECT_EQ(testing::keys_of(provenance), (std::vector<std::string>{"schema", "url", "mode", "auto_merge", "created"}));
  EXPECT_EQ(provenance["schema"], "mirn.archive.v1");
  EXPECT_EQ(provenance["mode"], "mock");
  // The "+00:00" suffix shows that created is written in UTC.
  EXPECT_TRUE(provenance["created"].get<std::string>().ends_with("+00:00"));

  const Json result = json::parse(v.capture({"--url", kUrl, "--json"}).out);
  EXPECT_EQ(testing::keys_of(result),
            (std::vector<std::string>{"url", "path", "mode", "skipped_reason", "auto_merge"}));
  // The second capture adds another page and provenance pair, making four files.
  EXPECT_EQ(v.files().size(), 4u);
}

TEST(ArchiveCapture, RefusedAddressesAndProjectsWriteNothing) {
  const ArchiveVault v;
  // Each case is refused with status 1. The error text is compared only where the case gives one,
  // and none of the cases may print output or write files.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--url", "http://www.familysearch.org/"},
       "InvalidValueError: only https:// URLs allowed, got: http://www.familysearch.org/\n"},
      {{"--url", "https://evil.example/"}, "InvalidValueError: research URL host not allowlisted: evil.example\n"},
      {{"--url", "https://user@www.familysearch.org/"}, ""},
      {{"--url", "https://www.familysearch.org:8443/"}, ""},
      {{"--url", "https://www.familysearch.org\\@evil.example/"}, ""},
  };
  for (const auto& c : cases) {
    const RunResult r = v.capture(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_TRUE(v.files().empty());

  // A project name that does not exist is refused, and no folder is created for it.
  RunResult r = v.vault().run({"archive", "capture", "--project", "typo", "--url", kUrl});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "NotFoundError: project not found: typo\n");
  EXPECT_FALSE(stdfs::exists(v.vault().project("typo")));
  // A project name that climbs out of the vault is refused in the same way.
  r = v.vault().run({"archive", "capture", "--project", "../p", "--url", kUrl});
  EXPECT_EQ(r.status, 1);
}

TEST(ArchiveCapture, LiveWithoutAnArchiverIsSkippedOrForced) {
  const ArchiveVault v;
  RunResult r = v.capture({"--url", kUrl, "--mode", "live"});
  // Status 2 is the refused exit: the run is skipped, but the archives folder already exists and
  // is empty.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, std::string("archive mode=skipped path=- url=") + kUrl + " reason=" + kMissing + "\n");
  EXPECT_TRUE(stdfs::is_directory(v.archives()));
  EXPECT_TRUE(v.files().empty());

  // An explicit path decides alone, even when the setting names a working archiver.
  const stdfs::path working = v.archiver("echo page > \"$2\"\n");
  // The given path does not exist, while MIRN_SINGLEFILE_BIN names a working script; the run is
  // still skipped.
  r = v.capture({"--url", kUrl, "--mode", "live", "--singlefile-bin", (working.parent_path() / "nope").string()},
                {.env = {{ENV_SINGLEFILE_BIN, working.string()}}});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(v.files().empty());
  r = v.capture({"--url", kUrl, "--mode", "live", "--singlefile-bin", working.parent_path().string()});
  EXPECT_EQ(r.status, 2);  // a folder is no archiver

  // " Yes " turns FORCE on after trimming, so a mock page is written even though no archiver
  // exists.
  r = v.capture({"--url", kUrl, "--mode", "live", "--json"}, {.env = {{ENV_SINGLEFILE_FORCE, " Yes "}}});
  EXPECT_EQ(r.status, 2);
  const Json result = json::parse(r.out);
  EXPECT_EQ(result["mode"], "forced_mock");
  EXPECT_EQ(result["skipped_reason"], "single-file CLI missing; wrote mock under FORCE");
  const std::string page = testing::read_file(result["path"].get<std::string>());
  EXPECT_NE(page.find("content=\"forced_mock\""), std::string::npos);
  // The forced mock leaves a page and its provenance, just as a mock capture does.
  EXPECT_EQ(v.files().size(), 2u);
}

TEST(ArchiveCapture, ArchiverRunsWithTheCheckedAddressAndThePagePath) {
  const ArchiveVault v;
  // The script records each argument on its own line in a file next to itself, then writes the
  // page at its second argument.
  const stdfs::path archiver = v.archiver(
      "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/argv\"\n"
      "echo '<html>captured</html>' > \"$2\"\n");
  RunResult r =
      v.capture({"--url", kUrl, "--mode", "live", "--json"}, {.env = {{ENV_SINGLEFILE_BIN, archiver.string()}}});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json result = json::parse(r.out);
  EXPECT_EQ(result["mode"], "live");
  EXPECT_EQ(result["skipped_reason"], nullptr);
  const std::string page = result["path"];
  const std::vector<std::string> argv = testing::lines_of(testing::read_file(archiver.parent_path() / "argv"));
  // Exactly two arguments reach the archiver: the URL and the draft path.
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_EQ(argv[0], kUrl);
  // It writes the page under its name into the run's scratch folder, which
  // goes with the run once the page is in place.
  const stdfs::path draft = argv[1];
  EXPECT_EQ(draft.filename(), stdfs::path(page).filename());
  // The draft lies in a per-run folder under .scratch, and that folder is gone once the page is in
  // place.
  EXPECT_EQ(draft.parent_path().parent_path(), v.vault().project("p") / ".scratch");
  EXPECT_FALSE(stdfs::exists(draft.parent_path()));
  EXPECT_EQ(testing::read_file(page), "<html>captured</html>\n");
  stdfs::path provenance = page;
  provenance.replace_extension(".json");
  EXPECT_EQ(json::parse(testing::read_file(provenance))["mode"], "live");

  // Found on PATH only when allowed.
  r = v.capture({"--url", kUrl, "--mode", "live"},
                {.env = {{"PATH", archiver.parent_path().string() + ":/usr/bin:/bin"}}});
  EXPECT_EQ(r.status, 2);
  r = v.capture(
      {"--url", kUrl, "--mode", "live"},
      {.env = {{"PATH", archiver.parent_path().string() + ":/usr/bin:/bin"}, {ENV_SINGLEFILE_ALLOW_PATH, "TRUE"}}});
  EXPECT_EQ(r.status, 0) << r.err;
  // Two live captures have each left a page and its provenance.
  EXPECT_EQ(v.files().size(), 4u);
}

// A live archiver, which may take minutes, runs without the project's writer
// lock: another writer of the project goes on meanwhile.
TEST(ArchiveCapture, ALiveArchiverKeepsNoWriterWaiting) {
  const ArchiveVault v;
  // The inner run gets a lock timeout of 0 and records its exit status. That status is 0 only if
  // the outer run is not holding the writer lock while the archiver runs.
  const RunOptions at_once{.env = {{"MIRN_LOCK_TIMEOUT", "0"}}};
  // The script runs a nested mock capture in the same project and records that run's exit status
  // before it writes the page.
  const stdfs::path archiver = v.archiver(
      "\"$MIRN_BIN\" --vault-root \"$VAULT\" archive capture --project p --url \"$1\" >/dev/null 2>&1\n"
      "echo $? > \"$(dirname \"$0\")/inner\"\n"
      "echo '<html>captured</html>' > \"$2\"\n");
  RunOptions live = at_once;
  live.env.emplace(ENV_SINGLEFILE_BIN, archiver.string());
  live.env.emplace("MIRN_BIN", testing::mirn_binary().string());
  live.env.emplace("VAULT", v.vault().root().string());
  const RunResult r = v.capture({"--url", kUrl, "--mode", "live"}, live);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::read_file(archiver.parent_path() / "inner"), "0\n");
  EXPECT_EQ(v.files().size(), 4u);  // the inner mock and the live page, each with its provenance
}

TEST(ArchiveCapture, AFailedArchiverLeavesNoPageThatLooksLikeAProof) {
  const ArchiveVault v;
  const struct {
    std::string body;
    mode_t mode;
    std::string reason;
  } cases[] = {
      {"exit 0\n", 0755, "single-file exited OK but output missing"},
      {"echo '<html>half' > \"$2\"; exit 3\n", 0755, "single-file failed: '{bin}' exited with status 3"},
      {"kill -9 $$\n", 0755, "single-file failed: '{bin}' was ended by signal 9"},
      {"exit 0\n", 0644, "single-file failed: Permission denied: {bin}"},
  };
  for (const auto& c : cases) {
    const stdfs::path archiver = v.archiver(c.body, c.mode);
    std::string reason = c.reason;
    // {bin} is replaced by the script's path, which appears in the expected reason.
    if (const auto at = reason.find("{bin}"); at != std::string::npos) reason.replace(at, 5, archiver.string());
    const RunResult r = v.capture({"--url", kUrl, "--mode", "live", "--singlefile-bin", archiver.string()});
    EXPECT_EQ(r.status, 2) << c.body;
    EXPECT_EQ(r.out, std::string("archive mode=skipped path=- url=") + kUrl + " reason=" + reason + "\n");
    // Even the half page from the exit-3 case must not appear in the archives folder.
    EXPECT_TRUE(v.files().empty()) << c.body;
  }
}

TEST(ArchiveCaptureLive, ATimeOutEndsTheArchiverAndItsBrowser) {
  const ArchiveVault v;
  // The script writes partial output, starts a background sleep and saves its pid, then sleeps
  // itself.
  const stdfs::path archiver =
      v.archiver("echo partial > \"$2\"; sleep 300 & echo $! > \"$(dirname \"$0\")/child\"; sleep 300\n");
  const Vault vault = v.vault().handle();
  // capture_url is called directly to set a one-second timeout, since the CLI has no option for
  // it.
  const ArchiveResult r = capture_url(vault.project("p"), kUrl,
                                      {.mode = "live", .archiver = archiver.string(), .archiver_timeout_seconds = 1});
  EXPECT_EQ(r.mode, "skipped");
  EXPECT_EQ(r.skipped_reason, "single-file failed: '" + archiver.string() + "' timed out after 1.0 seconds");
  EXPECT_TRUE(v.files().empty());
  // The background child must end too, not only the script itself.
  EXPECT_TRUE(testing::process_ends(testing::lines_of(testing::read_file(archiver.parent_path() / "child")).at(0)));
}

TEST(ArchiveStem, StampDigitsAndHostPart) {
  const clock::Instant at{1773479702, 123456};  // 2026-03-14T09:15:02Z
  const struct {
    std::string host;
    std::string part;
  } cases[] = {
      {"www.antenati.san.beniculturali.it", "www_antenati_san_beniculturali_it"},
      {"a-b.example", "a-b_example"},
      {"", "page"},
      {"\u00e9\u00e9", "page"},
      {std::string(60, 'x'), std::string(48, 'x')},
  };
  // Each host goes through the same instant and random digits, so only the host part differs
  // between cases.
  for (const auto& c : cases) EXPECT_EQ(stem(at, "9f3a", c.host), "20260314T091502123456_9f3a_" + c.part) << c.host;
}

TEST(ArchiveStem, TwoCapturesInOneMicrosecondGetTwoNames) {
  const ArchiveVault v;
  // Every capture sees the same instant, so only the random digits and the EEXIST retry can keep
  // the names apart.
  const clock::FixedClock fixed(1773479702, 42);
  const Vault vault(paths::resolve(v.vault().root()), fs::Env::posix(), fixed);
  std::set<std::string> paths;
  // Default options mean mock mode, so each call writes one page and one provenance file.
  for (int i = 0; i < 5; ++i) paths.insert(*capture_url(vault.project("p"), kUrl).path);
  EXPECT_EQ(paths.size(), 5u);
  // Five pages and five provenance files.
  EXPECT_EQ(v.files().size(), 10u);
}

}  // namespace
}  // namespace mirn::archive
