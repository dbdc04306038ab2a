// `share build` on real projects: what the site holds, and that every
// failure leaves the old site byte for byte and no staging folder behind.
#include "share/site.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/errors.h"
#include "common/hash.h"
#include "common/json.h"
#include "common/testing/fault_env.h"
#include "common/testing/harness.h"
#include "share/leak_scan.h"

namespace mirn::share {
namespace {

namespace sfs = std::filesystem;
using mirn::testing::RunResult;
using mirn::testing::TempDir;
using mirn::testing::TempVault;

// Fifteen lines: a header naming a local file path, a note with an identifier-like number, a
// person born 1890, a person born 2001 and a family pointing at the first. The tests expect the
// path replaced, the number masked, and one person counted as living.
constexpr const char* kSiteTree =
    "0 HEAD\n1 FILE /Users/anna/rossi.ged\n0 @I1@ INDI\n1 NAME Marco /Rossi/\n1 BIRT\n2 DATE 1890\n"
    "1 NOTE SSN 078-05-1120\n1 FAMS @F1@\n0 @I2@ INDI\n1 NAME Lucia /Rossi/\n1 BIRT\n2 DATE 2001\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n0 TRLR\n";

// Every file below a folder with its bytes; links as "-> target".
std::map<std::string, std::string> snapshot(const sfs::path& root) {
  std::map<std::string, std::string> files;
  // symlink_status makes a link count as present even when its target is gone, so a dangling link
  // is never mistaken for an empty site.
  if (!sfs::exists(sfs::symlink_status(root))) return files;
  // A dist that is a plain file snapshots as the single key ".", so it can still be compared with
  // the site before a build.
  if (!sfs::is_directory(sfs::symlink_status(root))) return {{".", mirn::testing::read_file(root)}};
  for (const auto& entry : sfs::recursive_directory_iterator(root)) {
    const std::string rel = sfs::relative(entry.path(), root).string();
    // Links are recorded by target before the regular-file test, which would otherwise follow them
    // and read the target's bytes.
    if (entry.is_symlink()) {
      files[rel] = "-> " + sfs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[rel] = mirn::testing::read_file(entry.path());
    }
  }
  return files;
}

// Sites need the bundled viewer, which a build configured without it lacks.
bool site_viewer_built() { return std::string_view(MIRN_VIEWER_DIR) != ""; }

// Each test starts from project "p" holding the fifteen-line tree; without the viewer no site can
// be built, so the whole suite is skipped.
class ShareSite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!site_viewer_built()) GTEST_SKIP() << "built without the tree viewer";
    vault_.create_project("p");
    tree(kSiteTree);
  }
  sfs::path project() const { return vault_.project("p"); }
  sfs::path dist() const { return project() / "share/dist"; }
  void tree(const std::string& text) const { vault_.dir().write("p/gedcom/truth.ged", text); }
  RunResult build(const std::string& mode = "family") const {
    return vault_.run({"share", "build", "--project", "p", "--mode", mode});
  }
  // Parses build.json from the current site; it fails the test if the build left no record.
  Json record() const { return json::parse(mirn::testing::read_file(dist() / "build.json")); }
  // Fails the test unless the run failed with this message and changed nothing.
  void expect_refused(const RunResult& run, const std::string& message,
                      const std::map<std::string, std::string>& before) const {
    // A refused build exits 1 with exactly one error line and prints nothing on standard output.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, message + "\n");
    EXPECT_EQ(run.out, "");
    // The old site must be unchanged byte for byte and the staging folder gone, including as a
    // dangling link.
    EXPECT_EQ(snapshot(dist()), before);
    EXPECT_FALSE(sfs::exists(sfs::symlink_status(project() / "share/dist.staging")));
  }

  TempVault vault_;
};

TEST_F(ShareSite, FamilyBuildPrintsTheSiteAndHoldsEveryFile) {
  const RunResult run = build();
  ASSERT_EQ(run.status, 0) << run.err;
  // Three lines on success: the site's path, the mode, and the leak scan's verdict.
  EXPECT_EQ(run.out, dist().string() + "\nMode: family\nPrivacy assert: OK\n");
  EXPECT_EQ(run.err, "");
  std::vector<std::string> names;
  for (const auto& [rel, bytes] : snapshot(dist())) names.push_back(rel);
  // std::map keys come out sorted. Viewer notes and source maps are left out by the copy, and
  // there is no lineage.svg because the project has no drawing.
  EXPECT_EQ(names,
            (std::vector<std::string>{"_headers", "build.json", "index.html", "tree/family.ged", "tree/index.html",
                                      "tree/topola/THIRD-PARTY-NOTICES.txt", "tree/topola/family.ged",
                                      "tree/topola/index.html", "tree/topola/viewer.js", "tree/view.html"}));
  const std::string ged = mirn::testing::read_file(dist() / "tree/family.ged");
  // Both copies of the tree hold the same scrubbed text: the viewer's copy and the one the page
  // links to.
  EXPECT_EQ(ged, mirn::testing::read_file(dist() / "tree/topola/family.ged"));
  // The header's local path is replaced by the published file's own name.
  EXPECT_NE(ged.find("1 FILE family.ged\n"), std::string::npos);
  EXPECT_NE(ged.find("1 NOTE SSN XXX-XX-1120\n"), std::string::npos);
  EXPECT_NE(ged.find("Lucia /Rossi/"), std::string::npos);

  const Json rec = record();
  EXPECT_EQ(mirn::testing::keys_of(rec), (std::vector<std::string>{"project_id", "mode", "living_count", "gedcom",
                                                                   "focus_indi", "gedcom_version", "topola"}));
  // One of the tree's two people is counted as living, yet in family mode that person is still
  // published.
  EXPECT_EQ(rec["living_count"], 1);
  EXPECT_EQ(rec["focus_indi"], "I1");
  // The version is the first 12 hexadecimal digits of the published text's SHA-256, so it follows
  // the scrubbed text rather than truth.ged.
  EXPECT_EQ(rec["gedcom_version"], hash::sha256_hex(ged).substr(0, 12));
  const std::string page = mirn::testing::read_file(dist() / "tree/index.html");
  // The page asks for the tree with the version as a query, so a changed tree is fetched anew
  // rather than served from a cache.
  EXPECT_NE(page.find("data-gedcom=\"family.ged?v=" + rec["gedcom_version"].get<std::string>() + "\""),
            std::string::npos);
  EXPECT_NE(page.find("data-focus=\"I1\""), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
  EXPECT_NE(mirn::testing::read_file(dist() / "_headers").find("X-Robots-Tag: noindex"), std::string::npos);
}

TEST_F(ShareSite, PublicModeHidesTheLivingAndNeverCarriesTheDrawing) {
  vault_.dir().write("p/playbook/lineage.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>\n");
  ASSERT_EQ(build().status, 0);
  // A family build copies the drawing and names it in the record.
  EXPECT_EQ(record()["lineage_svg"], "tree/lineage.svg");
  EXPECT_TRUE(sfs::exists(dist() / "tree/lineage.svg"));

  const RunResult run = build("public");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, dist().string() + "\nMode: public\nPrivacy assert: OK\n");
  const std::string ged = mirn::testing::read_file(dist() / "tree/family.ged");
  // In public mode the living person's name is gone and a placeholder name stands in its place.
  EXPECT_EQ(ged.find("Lucia"), std::string::npos);
  EXPECT_NE(ged.find("Marco /Rossi/"), std::string::npos);
  EXPECT_NE(ged.find("1 NAME Living /Relative/"), std::string::npos);
  // Each build replaces the whole site, so the drawing copied by the family build above is gone,
  // and a public build never looks at the drawing.
  EXPECT_FALSE(sfs::exists(dist() / "tree/lineage.svg"));
  EXPECT_FALSE(record().contains("lineage_svg"));
  EXPECT_EQ(record()["mode"], "public");
}

TEST_F(ShareSite, TheVersionFollowsThePublishedTextAndTheFocusIsEscaped) {
  ASSERT_EQ(build().status, 0);
  const Json first = record();
  ASSERT_EQ(build().status, 0);
  // Rebuilding an unchanged tree gives the same version; changing one birth year from 1890 to 1891
  // changes it.
  EXPECT_EQ(record()["gedcom_version"], first["gedcom_version"]);
  tree(std::string(kSiteTree).replace(std::string(kSiteTree).find("1890"), 4, "1891"));
  ASSERT_EQ(build().status, 0);
  EXPECT_NE(record()["gedcom_version"], first["gedcom_version"]);

  // An xref that carries markup: the record keeps it raw, while the page gets it HTML-escaped
  // before it is put into the shell.
  tree("0 HEAD\n0 @\"><script>alert(1)</script>@ INDI\n1 DEAT\n0 TRLR\n");
  ASSERT_EQ(build().status, 0);
  EXPECT_EQ(record()["focus_indi"], "\"><script>alert(1)</script>");
  const std::string page = mirn::testing::read_file(dist() / "tree/index.html");
  EXPECT_NE(page.find("data-focus=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\""), std::string::npos);
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);

  // A tree with no person falls back to focus "I1" and a living count of 0.
  tree("0 HEAD\n0 TRLR\n");
  ASSERT_EQ(build().status, 0);
  EXPECT_EQ(record()["focus_indi"], "I1");
  EXPECT_EQ(record()["living_count"], 0);
}

TEST_F(ShareSite, FailuresLeaveTheOldSiteByteForByte) {
  ASSERT_EQ(build().status, 0);
  const auto before = snapshot(dist());

  // The empty secret_id is skipped, as registry_secret_ids keeps only truthy ids, so only "sid-42"
  // is searched for.
  vault_.dir().write("p/secrets/registry.json", R"({"secrets": [{"secret_id": "sid-42"}, {"secret_id": ""}]})");
  tree(std::string(kSiteTree) + "0 @N1@ NOTE kept sid-42 here\n");
  expect_refused(build(),
                 "Share dist privacy assert FAILED — build blocked:\n  tree/family.ged:L16: secret_id leak: sid-42\n"
                 "  tree/topola/family.ged:L16: secret_id leak: sid-42",
                 before);

  vault_.dir().write("p/secrets/registry.json", "{not json");
  // The registry fails to parse; its exact message is left open, and only the named file and the
  // untouched site are checked.
  const RunResult bad_registry = build();
  EXPECT_EQ(bad_registry.status, 1);
  EXPECT_NE(bad_registry.err.find("registry.json"), std::string::npos) << bad_registry.err;
  EXPECT_EQ(snapshot(dist()), before);
  sfs::remove(project() / "secrets/registry.json");

  // A folder where the drawing should be stops the family build rather than being skipped like a
  // missing drawing.
  vault_.dir().write("p/playbook/lineage.svg/x", "");
  expect_refused(build(), "cannot copy " + (project() / "playbook/lineage.svg").string() + ": not a regular file",
                 before);
  sfs::remove_all(project() / "playbook");

  sfs::remove(project() / "gedcom/truth.ged");
  expect_refused(build(), "truth.ged not found for project p", before);
  // The tree exists but is a folder: it passes build_share's existence check and is refused by the
  // regular-file check in assemble.
  sfs::create_directories(project() / "gedcom/truth.ged");
  expect_refused(build(), "cannot read " + (project() / "gedcom/truth.ged").string() + ": not a regular file", before);

  const RunResult missing = vault_.run({"share", "build", "--project", "nobody"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "project not found: nobody\n");
  // An invalid mode is a usage error from the argument parser, status 2, not a refused build.
  const RunResult usage = build("private");
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("invalid choice: 'private'"), std::string::npos);
}

// A tree whose lines the scrub cannot see is refused whole: nothing of it
// is published half-scrubbed.
TEST_F(ShareSite, ATreeTheScrubCannotReadLeavesTheOldSite) {
  // Starts from a public site so the refused build has a site to leave standing.
  ASSERT_EQ(build("public").status, 0);
  const auto before = snapshot(dist());
  // The explicit length of 36 keeps the embedded NUL bytes, which a string built from a bare
  // character pointer would stop at.
  tree(
      std::string("0\0 \0H\0E\0A\0D\0\n\0"
                  "0\0 \0@\0I\0001\0@\0 \0I\0N\0D\0I\0\n\0",
                  36));
  expect_refused(build("public"),
                 "cannot scrub " + (project() / "gedcom/truth.ged").string() +
                     ": NUL byte at offset 1 (a tree in UTF-16 or UTF-32, or not text at all): save it as UTF-8 GEDCOM",
                 before);
}

// Tags are read in any case: a person written "indi" is a person, the
// focus of the tree page and hidden when living.
TEST_F(ShareSite, LowerCaseTagsAreReadAsReadersReadThem) {
  // Lower-case tags throughout, including a family whose note mentions the living person.
  tree(
      "0 head\n0 @P3@ indi\n1 name Lucia /Rossi/\n1 birt\n2 date 2001\n1 famc @F1@\n0 @F1@ fam\n1 chil @P3@\n"
      "1 note Lucia's christening\n0 trlr\n");
  ASSERT_EQ(build("public").status, 0);
  const std::string ged = mirn::testing::read_file(dist() / "tree/family.ged");
  // The living person keeps only the placeholder name and the family link; birth, date and the
  // family's note go, while the lower-case header and trailer stay as written.
  EXPECT_EQ(ged, "0 head\n0 @P3@ indi\n1 NAME Living /Relative/\n1 famc @F1@\n0 @F1@ fam\n1 chil @P3@\n0 trlr\n");
  // The focus search compares the tag in any case, so "indi" makes P3 the focus.
  EXPECT_EQ(record()["focus_indi"], "P3");
  EXPECT_EQ(record()["living_count"], 1);
}

TEST_F(ShareSite, LeftoversFromAnInterruptedBuildAndADistThatIsAFile) {
  ASSERT_EQ(build().status, 0);
  const auto built = snapshot(dist());
  // A crash between moving the old site aside and moving the new one in.
  sfs::rename(dist(), project() / "share/dist.old");
  vault_.dir().write("p/share/dist.staging/half.txt", "/Users/anna\n");
  tree("0 HEAD\n0 @I9@ INDI\n1 DEAT\n0 TRLR\n");
  vault_.dir().write("p/share/dist.staging/tree/index.html", "x");
  // A folder whose name only begins like dist.old; the build must succeed with it beside the
  // leftovers.
  sfs::create_directories(project() / "share/dist.old.keep");
  // With dist missing and dist.old present, the leftover is renamed back to dist before building,
  // the stale staging folder is removed, and the new site then replaces it.
  ASSERT_EQ(build().status, 0);
  EXPECT_FALSE(sfs::exists(project() / "share/dist.old"));
  EXPECT_FALSE(sfs::exists(project() / "share/dist.staging"));
  EXPECT_EQ(record()["focus_indi"], "I9");

  // Both there: the stale copy goes.
  sfs::create_directories(project() / "share/dist.old/tree");
  ASSERT_EQ(build().status, 0);
  EXPECT_FALSE(sfs::exists(project() / "share/dist.old"));

  sfs::remove_all(dist());
  // A plain file where the site folder should be; after the build, dist must be a folder again.
  vault_.dir().write("p/share/dist", "a file");
  ASSERT_EQ(build().status, 0);
  EXPECT_TRUE(sfs::is_directory(dist()));
  EXPECT_NE(snapshot(dist()), built);
}

TEST_F(ShareSite, ADrawingThatIsALinkIsLeftOut) {
  vault_.dir().write("outside.svg", "<svg/>\n");
  sfs::create_directories(project() / "playbook");
  sfs::create_symlink(vault_.root() / "outside.svg", project() / "playbook/lineage.svg");
  const RunResult run = build();
  ASSERT_EQ(run.status, 0) << run.err;
  // A linked drawing is not an error: the build succeeds and the note goes to standard error.
  EXPECT_EQ(run.err, "left out " + (project() / "playbook/lineage.svg").string() +
                         ": a symbolic link is never copied into the site\n");
  EXPECT_FALSE(sfs::exists(dist() / "tree/lineage.svg"));
  EXPECT_FALSE(record().contains("lineage_svg"));
}

TEST_F(ShareSite, CopiesKeepTheirFileTimes) {
  vault_.dir().write("p/playbook/lineage.svg", "<svg/>\n");
  // A time 400 days back, far from any time a fresh copy could get.
  const sfs::file_time_type when = sfs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  sfs::last_write_time(project() / "playbook/lineage.svg", when);
  ASSERT_EQ(build().status, 0);
  EXPECT_EQ(sfs::last_write_time(dist() / "tree/lineage.svg"), when);
  // Viewer files keep the times of the bundled copy as well.
  EXPECT_EQ(sfs::last_write_time(dist() / "tree/topola/viewer.js"),
            sfs::last_write_time(sfs::path(MIRN_VIEWER_DIR) / "viewer.js"));
}

// A failing disk at every write, sync, rename and creation of a build.
TEST_F(ShareSite, AFailingDiskAtAnyStepLeavesTheOldSite) {
  ASSERT_EQ(build().status, 0);
  tree("0 HEAD\n0 @I5@ INDI\n1 DEAT\n0 TRLR\n");
  // For each kind of file operation, failing its 1st, 2nd, 3rd and later calls in turn until the
  // build performs fewer calls of that kind than n and succeeds.
  for (const auto op : mirn::testing::FaultEnv::kOps) {
    for (int n = 1;; ++n) {
      const auto before = snapshot(dist());
      mirn::testing::FaultEnv env;
      env.fail_nth(op, n);
      // The vault handle routes every file operation of the build through the failing environment.
      const Vault handle = vault_.handle(env);
      std::string failure;
      try {
        build_share(handle.project("p"), "family");
      } catch (const Error& e) {
        failure = e.what();
      }
      // No failure means n is past the last call of this kind, so the loop moves to the next kind.
      if (failure.empty()) break;
      // Every injected failure, wherever it falls, must leave the old site as it was and no
      // staging folder behind.
      EXPECT_EQ(snapshot(dist()), before) << failure;
      EXPECT_FALSE(sfs::exists(project() / "share/dist.staging")) << failure;
    }
  }
  // The last build of each loop succeeded, so the site now holds the new tree with focus I5.
  EXPECT_EQ(record()["focus_indi"], "I5");
}

// Where the file system cannot swap two folders: the old site moves aside,
// and comes back when the new one cannot take its place.
class NoExchange : public fs::EnvWrapper {
 public:
  NoExchange() : EnvWrapper(fs::Env::posix()) {}
  // Always refusing the exchange forces install_site onto the path that renames the old site to
  // dist.old first.
  bool exchange(const fs::Path&, const fs::Path&) override { return false; }
  void rename(const fs::Path& from, const fs::Path& to) override {
    // Fails only the rename of the staging folder into dist, after the old site has already moved
    // aside.
    if (fail_into_dist && to.filename() == "dist" && from.filename() == "dist.staging")
      throw IoError("cannot replace " + to.string() + ": injected");
    EnvWrapper::rename(from, to);
  }
  bool fail_into_dist = false;
};

TEST_F(ShareSite, WithoutAnExchangeTheOldSiteComesBack) {
  ASSERT_EQ(build().status, 0);
  const auto before = snapshot(dist());
  tree("0 HEAD\n0 @I5@ INDI\n1 DEAT\n0 TRLR\n");
  NoExchange env;
  env.fail_into_dist = true;
  const Vault handle = vault_.handle(env);
  // The injected failure surfaces unchanged, after install_site has renamed dist.old back to dist.
  EXPECT_EQ(mirn::testing::failure_of([&] { build_share(handle.project("p")); }),
            "cannot replace " + dist().string() + ": injected");
  EXPECT_EQ(snapshot(dist()), before);
  EXPECT_FALSE(sfs::exists(project() / "share/dist.old"));
  EXPECT_FALSE(sfs::exists(project() / "share/dist.staging"));
  env.fail_into_dist = false;
  // With the injection off, the same environment builds; the old site moved aside is removed once
  // the new one is in place.
  build_share(handle.project("p"));
  EXPECT_EQ(record()["focus_indi"], "I5");
  EXPECT_FALSE(sfs::exists(project() / "share/dist.old"));
}

// Builds of both modes at once never leave a site whose record names the
// other mode's tree.
TEST_F(ShareSite, ConcurrentBuildsEachSwapInAWholeSite) {
  // Six rounds of four builds, two of each mode, started together so that they overlap.
  for (int round = 0; round < 6; ++round) {
    std::vector<pid_t> children;
    for (const char* mode : {"family", "public", "family", "public"}) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // Standard output is dropped; standard error stays open so a failing child's message
        // appears in the test log.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        const std::string root = vault_.root().string();
        ::execl(mirn::testing::mirn_binary().c_str(), "mirn", "--vault-root", root.c_str(), "share", "build",
                "--project", "p", "--mode", mode, static_cast<char*>(nullptr));
        ::_exit(127);
      }
      children.push_back(pid);
    }
    for (const pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      // Every build must succeed: the share lock makes each wait for the one before it rather than
      // fail.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The later-born person's name is absent only in public mode, so the tree tells which build
    // was swapped in last; the record must name that same mode.
    const bool hidden = mirn::testing::read_file(dist() / "tree/family.ged").find("Lucia") == std::string::npos;
    EXPECT_EQ(record()["mode"], hidden ? "public" : "family");
    EXPECT_FALSE(sfs::exists(project() / "share/dist.staging"));
  }
}

// The engine copied into an installed layout without one piece of its data.
class InstalledLayout : public ShareSite {
 protected:
  // Lays out prefix/bin/mirn and prefix/share/mirn/packages/share, the folder package_file derives
  // from the executable's location, holding the viewer and the tree shell only when asked for.
  RunResult run_installed(bool viewer, bool shell) {
    const sfs::path data = prefix_.path() / "share/mirn/packages/share";
    sfs::create_directories(prefix_.path() / "bin");
    sfs::copy_file(mirn::testing::mirn_binary(), prefix_.path() / "bin/mirn");
    sfs::create_directories(data / "vendor");
    sfs::create_directories(data / "templates");
    if (viewer) sfs::copy(MIRN_VIEWER_DIR, data / "vendor/topola", sfs::copy_options::recursive);
    // No other template is copied, so the optional pages come from the fallbacks written into
    // site.cc.
    if (shell)
      sfs::copy_file(sfs::path(MIRN_SHARE_SOURCE) / "templates/tree-shell.html", data / "templates/tree-shell.html");
    return mirn::testing::run_binary(prefix_.path() / "bin/mirn",
                                     {"--vault-root", vault_.root().string(), "share", "build", "--project", "p"});
  }
  TempDir prefix_;
};

// The tree shell is required, but the landing page, the header rules and tree/view.html fall back
// to fixed texts when their templates are missing.
TEST_F(InstalledLayout, OnlyTheShellWritesTheFallbackPages) {
  const RunResult run = run_installed(true, true);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(mirn::testing::read_file(dist() / "index.html"),
            "<!DOCTYPE html><html><body><p><a href='tree/'>Family tree</a></p></body></html>\n");
  EXPECT_EQ(mirn::testing::read_file(dist() / "_headers"),
            "/tree/*.ged\n  Content-Type: text/plain; charset=utf-8\n  Content-Disposition: inline\n");
  EXPECT_EQ(mirn::testing::read_file(dist() / "tree/view.html"),
            "<!DOCTYPE html><html><body><p><a href='family.ged'>family.ged</a></p></body></html>\n");
}

TEST_F(InstalledLayout, WithoutTheViewer) {
  ASSERT_EQ(build().status, 0);
  const auto before = snapshot(dist());
  const sfs::path viewer = prefix_.path() / "share/mirn/packages/share/vendor/topola";
  // The message names the folder under the installed prefix where the viewer was looked for.
  expect_refused(run_installed(false, true),
                 "tree viewer copy missing: expected " + viewer.string() +
                     " with index.html (a build configured with -DMIRN_VIEWER=ON makes it)",
                 before);
}

TEST_F(InstalledLayout, WithoutTheTreeShell) {
  ASSERT_EQ(build().status, 0);
  const auto before = snapshot(dist());
  expect_refused(
      run_installed(true, false),
      "missing template: " + (prefix_.path() / "share/mirn/packages/share/templates/tree-shell.html").string(), before);
}

TEST(ShippedFiles, TheViewerAndTemplatesPassTheScanAndTheLockIsTheOneBuilt) {
  if (!site_viewer_built()) GTEST_SKIP() << "built without the tree viewer";
  TempDir dir;
  sfs::copy(MIRN_VIEWER_DIR, dir.path() / "viewer", sfs::copy_options::recursive);
  sfs::copy(sfs::path(MIRN_SHARE_SOURCE) / "templates", dir.path() / "templates", sfs::copy_options::recursive);
  assert_dist_clean(fs::Env::posix(), dir.path());
  const std::string vendor = mirn::testing::read_file(sfs::path(MIRN_VIEWER_DIR) / "VENDOR.md");
  const std::string lock = mirn::testing::read_file(sfs::path(MIRN_SHARE_SOURCE) / "viewer/package-lock.json");
  EXPECT_NE(vendor.find("package-lock.json sha256: " + hash::sha256_hex(lock)), std::string::npos) << vendor;
  // The lock file records no "resolved" entries.
  EXPECT_EQ(lock.find("\"resolved\""), std::string::npos);
  const std::string bundle = mirn::testing::read_file(sfs::path(MIRN_VIEWER_DIR) / "viewer.js");
  EXPECT_NE(vendor.find("viewer.js sha256: " + hash::sha256_hex(bundle)), std::string::npos);
}

}  // namespace
}  // namespace mirn::share
