/*
 * Tests open_research_url_in_browser against a fake xdg-open script placed first on PATH, which
 * writes what it was handed into a file that the test then reads back. The cases cover three
 * things: a padded address that reaches the opener trimmed, refused addresses that never reach it,
 * and openers that exit non-zero, cannot be found, or keep running past the wait.
 */
#include "extract/open_browser.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/testing/harness.h"

namespace mirn::extract {
namespace {

using testing::failure_of;

// A folder that stands first on PATH with a fake opener in it.
class FakeOpener {
 public:
  // dir_ is declared before path_, so it is built first and its path can go into the new PATH
  // value. /usr/bin and /bin stay on PATH so the script's own commands, such as dirname and sleep,
  // can still be found.
  explicit FakeOpener(const std::string& body) : path_("PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin") {
    const auto script = dir_.write("bin/xdg-open", "#!/bin/sh\n" + body);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  // The script writes here, one level above bin, by going through its own dirname.
  std::filesystem::path record() const { return dir_.path() / "opened"; }
  std::string recorded() const {
    return std::filesystem::exists(record()) ? testing::read_file(record()) : "<nothing opened>";
  }

 private:
  testing::TempDir dir_;
  testing::ScopedEnv path_;
};

TEST(OpenResearchUrl, HandsTheCheckedAddressToTheOpener) {
  // printf puts a bar after each argument, so a single trailing bar shows that the opener got
  // exactly one argument, with the surrounding blanks already gone.
  FakeOpener opener("printf '%s|' \"$@\" > \"$(dirname \"$0\")/../opened\"\n");
  EXPECT_EQ(open_research_url_in_browser(" https://www.familysearch.org/a?b=c ", 5),
            "https://www.familysearch.org/a?b=c");
  EXPECT_EQ(opener.recorded(), "https://www.familysearch.org/a?b=c|");
}

TEST(OpenResearchUrl, RefusalsOpenNothing) {
  FakeOpener opener("echo x > \"$(dirname \"$0\")/../opened\"\n");
  EXPECT_EQ(failure_of([] { open_research_url_in_browser("http://www.familysearch.org/", 5); }),
            "only https:// URLs allowed, got: http://www.familysearch.org/");
  EXPECT_EQ(failure_of([] { open_research_url_in_browser("https://evil.example/", 5); }),
            "research URL host not allowlisted: evil.example");
  // Neither refusal ran the script, since no record file exists.
  EXPECT_EQ(opener.recorded(), "<nothing opened>");
}

TEST(OpenResearchUrl, FailingMissingAndHangingOpeners) {
  {
    FakeOpener opener("exit 3\n");
    EXPECT_EQ(failure_of([] { open_research_url_in_browser("https://familysearch.org/", 5); }),
              "xdg-open exited with status 3");
  }
  {
    testing::ScopedEnv path("PATH", "/nonexistent");
    EXPECT_TRUE(failure_of([] {
                  open_research_url_in_browser("https://familysearch.org/", 5);
                }).starts_with("cannot start the system opener xdg-open"));
  }
  {
    // An opener that keeps the browser in the foreground counts as done.
    FakeOpener opener("echo \"$1\" > \"$(dirname \"$0\")/../opened\"; exec sleep 4\n");
    // The script sleeps 4 seconds against a 1-second wait, so the call returns the address while
    // the opener is still running.
    EXPECT_EQ(open_research_url_in_browser("https://familysearch.org/", 1), "https://familysearch.org/");
  }
}

}  // namespace
}  // namespace mirn::extract
