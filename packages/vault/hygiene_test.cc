/*
 * Tests two parts of the hygiene code. build_fclones_argv throws InvalidValueError for any argv
 * token that asks fclones to delete or remove files, and returns other argv unchanged.
 * hygiene_report is checked for runs a real program cannot easily produce. For that, it is given
 * an Fclones whose on_path and run are lambdas, and run hands back canned process::Result values,
 * so no program is started.
 */
#include "vault/hygiene.h"

#include <gtest/gtest.h>

#include <csignal>

#include "common/errors.h"
#include "common/testing/harness.h"
#include "vault/layout.h"

namespace mirn::vault {
namespace {

TEST(FclonesArgv, RefusesEveryWayToDelete) {
  // Refused: flags with and without a value, longer flags starting with the same word, and bare
  // words with or without "=value".
  for (const char* refused : {"--delete", "--delete=yes", "--delete-all", "--deleted=x", "dedupe", "remove", "--remove",
                              "--remove=1", "dedupe=1"}) {
    try {
      build_fclones_argv({"fclones", "group", refused});
      // Reached only when nothing was thrown; the token names the failing case.
      ADD_FAILURE() << refused;
    } catch (const InvalidValueError& e) {
      EXPECT_EQ(e.what(), std::string("refusing fclones argv token '") + refused + "' (K286 never --delete/remove)");
    }
  }
  // The check is per whole token: the same words inside a path, after another word's "=", or
  // inside a longer bare word all pass.
  const std::vector<std::string> allowed = {"fclones", "group", "--dry-run", "/raw/--delete", "removed", "x=--delete"};
  EXPECT_EQ(build_fclones_argv(allowed), allowed);
}

// Runs that cannot be had from a real program without waiting: time-outs and
// a linking program that is gone.
TEST(HygieneReport, TimeOutsAndAMissingLinker) {
  mirn::testing::TempDir root;
  const Vault vault(root.path());
  const Project project = create_layout(vault, "p");
  const auto run_with = [&](process::Result group, process::Result link) {
    Fclones fake;
    // Reports the program as present so that hygiene_report goes on to run it.
    fake.on_path = [] { return true; };
    fake.run = [=](const process::Options& o) {
      // Every call, group and link alike, must carry a 120-second limit.
      EXPECT_EQ(o.timeout_seconds, 120);
      // argv[1] picks the answer: "group" gets the first result, any other subcommand gets the
      // second.
      return o.argv.at(1) == "group" ? group : link;
    };
    // The true here appears as "apply_reflink": true in each report.
    return hygiene_report(project, true, fake);
  };
  process::Result ok{.started = true, .exit_code = 0, .out = "groups"};
  process::Result timed_out{.started = true, .timed_out = true};
  process::Result gone{.started = false, .start_error = "fclones: No such file or directory"};
  process::Result killed{.started = true, .exit_code = -1, .signal = SIGKILL};

  // A group time-out ends the report there, with the three-token group argv.
  Json r = run_with(timed_out, ok);
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["reason"], "fclones_timeout");
  EXPECT_EQ(r["argv"].size(), 3u);

  r = run_with(ok, timed_out);
  EXPECT_EQ(json::compact(r), R"({"apply_reflink":true,"argv":["fclones","link"],"ok":false,"project_id":"p",)"
                              R"("reason":"fclones_timeout"})");

  // A link step that never starts is no failure: ok stays true and the report says it was skipped.
  r = run_with(ok, gone);
  const Json unavailable = {{"ok", true},
                            {"project_id", "p"},
                            {"apply_reflink", true},
                            {"skipped", true},
                            {"reason", "fclones_link_unavailable"},
                            {"argv", Json::array({"fclones", "link"})},
                            {"note", "would not delete; operator may use cp -c on APFS for CoW copies"}};
  EXPECT_EQ(r, unavailable);  // ordered: member order counts too

  r = run_with(killed, ok);
  EXPECT_EQ(r["reason"], "fclones_group_failed");
  // A run killed by a signal is reported as the negated signal number.
  EXPECT_EQ(r["returncode"], -SIGKILL);
}

}  // namespace
}  // namespace mirn::vault
