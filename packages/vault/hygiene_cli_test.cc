/*
 * End-to-end tests of the "vault hygiene" command, run through the test harness. PATH leads either
 * to a directory holding a fake fclones shell script or to an empty one. The script appends its
 * arguments to a log, prints and exits as environment variables say, and saves link's stdin to a
 * file. Tests can therefore check both the printed JSON report and the exact calls made. Every
 * report must be printed as pretty JSON followed by a newline.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/json.h"
#include "common/testing/harness.h"

namespace mirn::vault {
namespace {

using mirn::testing::RunOptions;
using mirn::testing::RunResult;

// Stands in for fclones, which Debian does not package: logs its arguments
// and answers as the test's variables say.
constexpr const char* kFakeFclones = R"(#!/bin/sh
printf '%s\n' "$*" >> "$FAKE_LOG"
case "$1" in
  group) printf '%s' "$FAKE_GROUP_OUT"; exit "${FAKE_GROUP_STATUS:-0}" ;;
  link) cat > "$FAKE_LINK_STDIN"; exit "${FAKE_LINK_STATUS:-0}" ;;
esac
exit 64
)";

// Sets up project "p" with two raw files of equal content and an executable fake fclones. Tests
// compare the report's argv with the canonical path of raw/.
class Hygiene : public ::testing::Test {
 protected:
  void SetUp() override {
    vault.create_project("p");
    vault.dir().write("p/raw/a.bin", "same");
    vault.dir().write("p/raw/b.bin", "same");
    const auto script = tools.write("bin/fclones", kFakeFclones);
    ::chmod(script.c_str(), 0755);
    // An empty directory to put on PATH when fclones must not be found.
    std::filesystem::create_directories(tools.path() / "empty");
    raw = std::filesystem::canonical(vault.project("p") / "raw").string();
  }
  RunResult hygiene(bool apply, const std::map<std::string, std::optional<std::string>>& env = {},
                    bool with_fclones = true, const std::string& project = "p") const {
    RunOptions o;
    // /usr/bin and /bin stay on PATH so the script's sh, printf and cat still run; only the
    // leading entry decides whether fclones is found.
    o.env = {{"PATH", (tools.path() / (with_fclones ? "bin" : "empty")).string() + ":/usr/bin:/bin"},
             {"FAKE_LOG", log().string()},
             {"FAKE_LINK_STDIN", (tools.path() / "link-stdin").string()}};
    // Test variables add to or replace the base environment.
    for (const auto& [k, v] : env) o.env[k] = v;
    std::vector<std::string> args = {"vault", "hygiene", "--project", project};
    if (apply) args.push_back("--apply-reflink");
    return vault.run(args, o);
  }
  std::filesystem::path log() const { return tools.path() / "calls.log"; }
  // No log file means fclones never ran, which reads as an empty string.
  std::string calls() const { return std::filesystem::exists(log()) ? mirn::testing::read_file(log()) : ""; }
  Json report(const RunResult& r) const {
    Json j = json::parse(r.out);
    // The output must be exactly the pretty form plus a newline, not merely parseable JSON.
    EXPECT_EQ(r.out, json::pretty(j) + "\n");
    return j;
  }
  Json base(bool ok, bool apply) const { return Json{{"ok", ok}, {"project_id", "p"}, {"apply_reflink", apply}}; }

  mirn::testing::TempVault vault;
  mirn::testing::TempDir tools;
  std::string raw;
};

// Adds or replaces members of j with those of members, to extend a base report.
Json with(Json j, const Json& members) {
  for (const auto& [k, v] : members.items()) j[k] = v;
  return j;
}

TEST_F(Hygiene, WithoutFclonesItIsASkip) {
  // With fclones absent, both modes are a skip with ok true and exit status 0.
  for (bool apply : {false, true}) {
    const RunResult r = hygiene(apply, {}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(report(r), with(base(true, apply), Json{{"skipped", true},
                                                      {"reason", "fclones_not_on_path"},
                                                      {"note", "optional; not a required runtime"}}));
  }
  // A program that cannot be started is the same skip.
  ::chmod(tools.write("bin/fclones", "#!/nonexistent/interpreter\n").c_str(), 0755);
  // The script's interpreter does not exist, so fclones is on PATH but cannot start.
  const RunResult r = hygiene(false);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(report(r)["reason"], "fclones_not_on_path");
}

TEST_F(Hygiene, GroupsAndOnRequestLinks) {
  // A fake grouping that names both equal files.
  const std::string groups = "# Report by fclones\n" + raw + "/a.bin\n" + raw + "/b.bin\n";
  RunResult r = hygiene(false, {{"FAKE_GROUP_OUT", groups}});
  EXPECT_EQ(r.status, 0) << r.err;
  const Json group_argv = Json::array({"fclones", "group", raw});
  EXPECT_EQ(report(r), with(base(true, false),
                            Json{{"skipped", false}, {"argv", group_argv}, {"groups", groups}, {"returncode", 0}}));
  EXPECT_EQ(calls(), "group " + raw + "\n");

  r = hygiene(true, {{"FAKE_GROUP_OUT", groups}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(report(r), with(base(true, true), Json{{"skipped", false},
                                                   {"mode", "fclones_link"},
                                                   {"argv", Json::array({"fclones", "link"})},
                                                   {"group_argv", group_argv},
                                                   {"groups", groups},
                                                   {"returncode", 0}}));
  // The log grows across both runs: the first only grouped, the second grouped and then linked.
  EXPECT_EQ(calls(), "group " + raw + "\ngroup " + raw + "\nlink\n");
  // Link must receive the grouping output on stdin, byte for byte.
  EXPECT_EQ(mirn::testing::read_file(tools.path() / "link-stdin"), groups);
  // The fake link changes nothing, so equal contents here show that the command itself wrote
  // nothing in raw/.
  EXPECT_EQ(mirn::testing::read_file(vault.project("p") / "raw/a.bin"), "same");
  EXPECT_EQ(mirn::testing::read_file(vault.project("p") / "raw/b.bin"), "same");
}

TEST_F(Hygiene, LongGroupingOutputIsCutByCharacters) {
  std::string groups;
  for (int i = 0; i < 5000; ++i) groups += "\u00e9x";  // 10,000 characters, 15,000 bytes
  // Linking is on so the saved stdin can show that link still got the whole text.
  const RunResult r = hygiene(true, {{"FAKE_GROUP_OUT", groups}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string first;
  for (int i = 0; i < 2000; ++i) first += "\u00e9x";
  // 4000 characters are 2000 pairs, followed by the marker.
  EXPECT_EQ(report(r)["groups"], first + "\n\u2026[truncated]");
  EXPECT_EQ(mirn::testing::read_file(tools.path() / "link-stdin"), groups);  // linking reads it whole
}

TEST_F(Hygiene, FailingRunsAreFailures) {
  const Json group_argv = Json::array({"fclones", "group", raw});
  for (bool apply : {false, true}) {
    // Grouping exits with 3: the command exits with 1, and the report keeps the partial output and
    // returncode 3.
    const RunResult r = hygiene(apply, {{"FAKE_GROUP_OUT", "partial"}, {"FAKE_GROUP_STATUS", "3"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        report(r),
        with(base(false, apply),
             Json{{"reason", "fclones_group_failed"}, {"argv", group_argv}, {"groups", "partial"}, {"returncode", 3}}));
  }
  // No link call in either mode after a failed grouping.
  EXPECT_EQ(calls().find("link"), std::string::npos);

  // Grouping succeeds but link exits with 2, which is a failure with link's argv.
  const RunResult r = hygiene(true, {{"FAKE_GROUP_OUT", "g"}, {"FAKE_LINK_STATUS", "2"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(report(r), with(base(false, true), Json{{"reason", "fclones_link_failed"},
                                                    {"argv", Json::array({"fclones", "link"})},
                                                    {"returncode", 2}}));
}

TEST_F(Hygiene, ProjectWithoutRawFolder) {
  std::filesystem::remove_all(vault.project("p") / "raw");
  // Both an existing project without raw/ and a name that does not exist give no_raw, each with
  // its own project_id.
  for (const std::string project : {"p", "missing"}) {
    RunResult r = hygiene(false, {}, true, project);
    EXPECT_EQ(r.status, 1);
    Json expected = with(base(false, false), Json{{"reason", "no_raw"}});
    expected["project_id"] = project;
    EXPECT_EQ(report(r), expected);
  }
  // A name with "../" is refused before any report: nothing on stdout, the quoted name on stderr.
  const RunResult r = hygiene(false, {}, true, "../p");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("'../p'"), std::string::npos) << r.err;
  // No fclones call in any of the three runs, since raw/ is checked first.
  EXPECT_EQ(calls(), "");
}

}  // namespace
}  // namespace mirn::vault
