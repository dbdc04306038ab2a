/*
 * Drives the command table through a real argument parser: each test builds a root parser,
 * attaches the test family, parses one argv and calls the handler the parser chose. The rows of
 * kCommands map error kinds to exit statuses and message prefixes, and the where row checks that
 * its needs add the shared options and that the handler reads their values through its context.
 * The fixture keeps the captured stderr of each run in err.
 */
#include "common/command.h"

#include <gtest/gtest.h>

#include "common/testing/harness.h"

namespace mirn::command {
namespace {

using enum ErrorKind;

// Set by cmd_where so the test can read the values after the handler has returned, and cleared
// before use.
std::string io_seen;  // what cmd_where was given

// A handler that fails with the kind named by --kind, or reports what it was given.
ExitStatus cmd_fail(const Context& ctx) {
  const std::string kind = ctx.args().str("kind");
  if (kind == "not-found") throw NotFoundError("no such thing: \xff");
  if (kind == "invalid") throw InvalidValueError("bad value");
  if (kind == "io") throw IoError("disk gone");
  // Reads an option the parser never declared, which the second test expects to throw
  // args::UndeclaredOption.
  if (kind == "undeclared") (void)ctx.args().str("projct");
  return ExitStatus::kOk;
}

void declare_fail(args::Parser& command) { command.option("--kind").default_value(""); }

ExitStatus cmd_where(const Context& ctx) {
  // Joins the project folder and the standing channel with one space; the test expects the folder
  // to lie under --vault-root.
  io_seen = ctx.project().dir().string() + " " + ctx.standing().channel;
  // kRefused, which the test sees as exit status 2.
  return ExitStatus::kRefused;
}

constexpr Command kCommands[] = {
    {.name = "plain",
     .help = "bare messages",
     .declare = declare_fail,
     .run = cmd_fail,
     .failures = {.failed = {kNotFound}, .refused = {kInvalidValue}}},
    {.name = "marked",
     .help = "prefixed messages",
     .declare = declare_fail,
     .run = cmd_fail,
     .failures = {.failed = kAnyKind, .prefix = "error: "}},
    {.name = "where", .help = "project and standing", .run = cmd_where, .needs = kProject | kStanding},
};
constexpr Group kGroup{"t_cmd", kCommands};
constexpr Command kFamily{.name = "t", .help = "test family", .group = &kGroup};

struct Dispatch : ::testing::Test {
  // Parses and runs one command line; stderr is captured.
  int run(const std::vector<std::string>& argv) {
    args::Parser root("mirn");
    root.option("--vault-root");
    add(root, kFamily, runtime);
    const args::ParseResult parsed = args::parse(root, argv);
    EXPECT_TRUE(parsed.ok) << parsed.err;
    ::testing::internal::CaptureStderr();
    int status = -1;
    try {
      // The handler may throw; the catch keeps what reached stderr and then rethrows, so
      // EXPECT_THROW still sees the exception and err still holds the output.
      status = parsed.invocation.handler(parsed.invocation);
    } catch (...) {
      err = ::testing::internal::GetCapturedStderr();
      throw;
    }
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }
  Runtime runtime;
  std::string err;
};

TEST_F(Dispatch, TypedFailuresEndAsTheRowSays) {
  EXPECT_EQ(run({"t", "plain", "--kind", "ok"}), 0);
  // kNotFound is in the row's failed list and ends with status 1; kInvalidValue is in its refused
  // list and ends with 2.
  EXPECT_EQ(run({"t", "plain", "--kind", "not-found"}), 1);
  // The message carries a byte that is not valid UTF-8, and the output shows it as U+FFFD.
  EXPECT_EQ(err, "no such thing: \ufffd\n");  // messages are always UTF-8
  EXPECT_EQ(run({"t", "plain", "--kind", "invalid"}), 2);
  EXPECT_EQ(err, "bad value\n");
  // A kind the row does not list goes on to the root.
  EXPECT_THROW(run({"t", "plain", "--kind", "io"}), IoError);
  EXPECT_EQ(err, "");
  // kAnyKind lets every kind through the marked row, and each message gets the row's prefix.
  EXPECT_EQ(run({"t", "marked", "--kind", "io"}), 1);
  EXPECT_EQ(err, "error: disk gone\n");
  EXPECT_EQ(run({"t", "marked", "--kind", "not-found"}), 1);
  EXPECT_EQ(err, "error: no such thing: \ufffd\n");
}

TEST_F(Dispatch, ReadingAnUndeclaredOptionIsAProgrammingError) {
  EXPECT_THROW(run({"t", "marked", "--kind", "undeclared"}), args::UndeclaredOption);
}

TEST_F(Dispatch, NeedsDeclareTheSharedOptionsAndProvideTheirValues) {
  testing::TempDir dir;
  io_seen.clear();
  EXPECT_EQ(run({"--vault-root", dir.path().string(), "t", "where", "--project", "p", "--channel", "desktop"}), 2);
  EXPECT_EQ(io_seen, (dir.path() / "p").string() + " desktop");
  // The project identifier is validated when the handler asks for it.
  EXPECT_THROW(run({"--vault-root", dir.path().string(), "t", "where", "--project", "../x"}), InvalidValueError);

  args::Parser root("mirn");
  add(root, kFamily, runtime);
  // A fresh root without --vault-root and an argv without --project: parsing itself fails, because
  // the where row's needs make --project required.
  const args::ParseResult missing = args::parse(root, {"t", "where"});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.err.find("the following arguments are required: --project"), std::string::npos);
}

}  // namespace
}  // namespace mirn::command
